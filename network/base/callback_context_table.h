#pragma once
// The contexts of requests handed to a C library that calls back on threads of its own with a
// pointer-sized value it was given, at times it alone knows (DNSAPI's DNS-SD functions). The
// value is a number looked up here, never the context's address: a callback that comes after
// its request was released finds nothing, where an address would lead into freed memory.
// Numbers are never reused, so a late callback cannot reach a later request either.
// Every call may come from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace Quillbay::Network {

template <typename Context>
class CallbackContextTable {
 public:
  CallbackContextTable() = default;
  CallbackContextTable(const CallbackContextTable&) = delete;
  CallbackContextTable& operator=(const CallbackContextTable&) = delete;

  // Keeps `context` until Release; its number, never 0.
  std::uint64_t Add(std::shared_ptr<Context> context) {
    std::lock_guard lock(mutex);
    const std::uint64_t number = ++lastNumber;
    contexts.emplace(number, std::move(context));
    return number;
  }

  // The context while it is kept; null once released, and for a number never given.
  std::shared_ptr<Context> Find(std::uint64_t number) const {
    std::lock_guard lock(mutex);
    const auto found = contexts.find(number);
    return found != contexts.end() ? found->second : nullptr;
  }

  // Stops keeping the context and gives it back; null when it was not kept, so that of two
  // threads releasing one request only one finishes it.
  std::shared_ptr<Context> Release(std::uint64_t number) {
    std::lock_guard lock(mutex);
    const auto found = contexts.find(number);
    if (found == contexts.end()) return nullptr;
    std::shared_ptr<Context> released = std::move(found->second);
    contexts.erase(found);
    return released;
  }

 private:
  mutable std::mutex mutex;  // Guards contexts and lastNumber.
  std::unordered_map<std::uint64_t, std::shared_ptr<Context>> contexts;
  std::uint64_t lastNumber = 0;
};

}  // namespace Quillbay::Network
