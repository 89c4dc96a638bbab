#include "network/discovery/discovery_device_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Quillbay::Network {
namespace {

constexpr std::uint64_t kMaxAttempts = 5;
// Doubling from 1 s, capped at 30 s (not 32) once a device has failed five times in a row.
constexpr std::array<int, kMaxAttempts + 1> kBackoffSeconds = {1, 2, 4, 8, 16, 30};

void ScheduleNow(DiscoveryDeviceEntry& entry, DiscoveryTime now, std::uint64_t& sequenceCounter) {
  entry.sequence = ++sequenceCounter;
  entry.dueTime = now;
  entry.due = true;
  entry.attempts = 0;
  entry.inFlight = false;
  entry.reported = false;
}

}  // namespace

DeviceMergeOutcome MergeResolvedDevice(DiscoveryDeviceTable& table, BonjourDiscoveryDevice device,
                                       const std::string& label, std::uint32_t dp,
                                       DiscoveryTime now, std::uint64_t& sequenceCounter) {
  const auto found = table.find(device.id);
  if (found == table.end()) {
    DiscoveryDeviceEntry entry;
    entry.label = label;
    entry.dp = dp;
    ScheduleNow(entry, now, sequenceCounter);
    const std::string id = device.id;
    entry.device = std::move(device);
    table.emplace(id, std::move(entry));
    return DeviceMergeOutcome::kDiscovered;
  }

  DiscoveryDeviceEntry& entry = found->second;
  const BonjourDiscoveryDevice& old = entry.device;
  if (SameDevice(old, device) && entry.dp == dp) {
    entry.device.lastSeen = device.lastSeen;
    return DeviceMergeOutcome::kUnchanged;
  }

  const bool significant =
      !SameEndpointSet(old.endpoints, device.endpoints) || entry.label != label;
  if (old.reachable && std::any_of(device.endpoints.begin(), device.endpoints.end(),
                                   [&old](const Ipv6Endpoint& endpoint) {
                                     return SameEndpoint(old.endpoint, endpoint);
                                   })) {
    device.endpoint = old.endpoint;
  }
  device.lastReachable = old.lastReachable;
  if (significant) {
    device.reachable = false;
    device.probeDetailNumber = 0;
    device.probeDetailText.clear();
  } else {
    device.reachable = old.reachable;
    device.probeDetailNumber = old.probeDetailNumber;
    device.probeDetailText = old.probeDetailText;
  }
  entry.device = std::move(device);
  entry.label = label;
  entry.dp = dp;
  if (significant) ScheduleNow(entry, now, sequenceCounter);
  return DeviceMergeOutcome::kUpdated;
}

bool AnsweredAProbe(const DiscoveryDeviceEntry& entry) {
  return entry.device.reachable || entry.device.lastReachable != 0;
}

std::optional<std::pair<std::string, DiscoveryDeviceEntry>> MakeRoomForNewDevice(
    DiscoveryDeviceTable& table, std::size_t limit) {
  std::size_t unproven = 0;
  auto oldest = table.end();
  for (auto entry = table.begin(); entry != table.end(); ++entry) {
    if (AnsweredAProbe(entry->second)) continue;
    ++unproven;
    if (oldest == table.end() || entry->second.device.lastSeen < oldest->second.device.lastSeen) {
      oldest = entry;
    }
  }
  if (unproven < limit || oldest == table.end()) return std::nullopt;
  std::pair<std::string, DiscoveryDeviceEntry> removed(oldest->first, std::move(oldest->second));
  table.erase(oldest);
  return removed;
}

std::vector<std::string> TakeDueDevices(DiscoveryDeviceTable& table, DiscoveryTime now,
                                        std::size_t limit, std::size_t& waiting) {
  std::vector<std::pair<DiscoveryTime, const std::string*>> due;
  for (const auto& [id, entry] : table) {
    if (entry.device.endpoints.empty() || entry.inFlight || !entry.due || entry.dueTime > now) {
      continue;
    }
    due.emplace_back(entry.dueTime, &id);
  }
  const std::size_t taken = std::min(limit, due.size());
  // The table is ordered by id, so a stable order by due time breaks ties by id.
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < taken; ++i) {
    DiscoveryDeviceEntry& entry = table.at(*due[i].second);
    entry.due = false;
    entry.inFlight = true;
    ids.push_back(*due[i].second);
  }
  waiting = due.size() - taken;
  return ids;
}

std::chrono::seconds ProbeBackoffDelay(std::uint64_t attempts) {
  return std::chrono::seconds(kBackoffSeconds[std::min(attempts, kMaxAttempts)]);
}

ProbeVerdict ApplyProbeOutcome(DiscoveryDeviceEntry& entry, const TcpProbeOutcome& outcome,
                               DiscoveryTime now) {
  ProbeVerdict verdict;
  if (outcome.selected) {
    if (entry.inFlight) {
      entry.inFlight = false;
      entry.due = false;
      entry.attempts = 0;
    }
    BonjourDiscoveryDevice& device = entry.device;
    device.reachable = true;
    device.endpoint = outcome.selected->candidate;
    device.lastReachable = ToSteadySeconds(now);
    device.probeDetailNumber = 0;
    device.probeDetailText.clear();
    entry.reported = true;
    verdict.passed = true;
    verdict.logSummary = true;
    return verdict;
  }
  if (entry.inFlight) {
    entry.inFlight = false;
    entry.dueTime = now + ProbeBackoffDelay(entry.attempts);
    entry.due = true;
    if (entry.attempts < kMaxAttempts) ++entry.attempts;
  }
  verdict.logSummary = !entry.reported;
  entry.reported = true;
  return verdict;
}

}  // namespace Quillbay::Network
