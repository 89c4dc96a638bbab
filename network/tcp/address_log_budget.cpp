#include "network/tcp/address_log_budget.h"

namespace Quillbay::Network {
namespace {

// The key of the entry that addresses share when the table is full; no address text is empty.
constexpr char kSharedKey[] = "";

}  // namespace

AddressLogBudget::AddressLogBudget(std::size_t loggedPerWindow, std::chrono::seconds window,
                                   std::size_t maxAddresses)
    : loggedPerWindow(loggedPerWindow), window(window), maxAddresses(maxAddresses) {}

AddressLogBudget::Entry& AddressLogBudget::EntryFor(const std::string& address,
                                                    std::chrono::steady_clock::time_point now) {
  if (const auto found = entries.find(address); found != entries.end()) return found->second;
  if (entries.size() >= maxAddresses) {
    std::erase_if(entries, [&](const auto& entry) {
      return now - entry.second.windowStart >= window && entry.first != kSharedKey;
    });
  }
  // The shared entry may take the table one over its size, never more.
  const std::string key = entries.size() >= maxAddresses ? std::string(kSharedKey) : address;
  const auto [entry, added] = entries.try_emplace(key);
  if (added) entry->second.windowStart = now;
  return entry->second;
}

AddressLogBudget::Decision AddressLogBudget::Note(const std::string& address,
                                                  std::chrono::steady_clock::time_point now) {
  Entry& entry = EntryFor(address, now);
  Decision decision;
  if (now - entry.windowStart >= window) {
    decision.heldBack = entry.quiet;
    entry = Entry{now};
  }
  ++entry.connections;
  if (entry.connections > loggedPerWindow) {
    decision.quiet = true;
    decision.announce = ++entry.quiet == 1;
  }
  return decision;
}

}  // namespace Quillbay::Network
