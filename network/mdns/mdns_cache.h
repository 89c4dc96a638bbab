#pragma once
// The multicast DNS record cache of a querier (RFC 6762 10): records as received per
// interface, their expiry, the one-second grace of goodbyes and cache-flush replacements,
// and the refresh queries at 80, 85, 90 and 95 percent of a record's lifetime. Time is
// passed in, so the rules are tested without waiting. Not thread-safe; its owner locks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "network/mdns/dns_message.h"

namespace Quillbay::Network {

using MdnsClock = std::chrono::steady_clock;
using MdnsTime = MdnsClock::time_point;

// A record that claims to live longer than a day is held for a day: a peer that vanishes
// without a goodbye must not haunt the cache for years.
inline constexpr std::uint32_t kMaxCachedTtlSeconds = 86'400;

struct MdnsCacheEntry {
  DnsRecord record;                  // TTL as received, clamped; 0 after a goodbye.
  std::uint32_t interfaceIndex = 0;  // Where it arrived.
  MdnsTime received{};
  MdnsTime expires{};
  int refreshesDone = 0;  // Refresh points passed, 0 to 4.
  bool goodbye = false;   // Withdrawn or replaced; kept for its last second only.
};

enum class MdnsCacheChange {
  kAdded,      // A record not held before.
  kReplacing,  // A unique record whose new data replaces other data of the same name.
  kRefreshed,  // A record already held, with a new lifetime.
  kGoodbye,    // A held record withdrawn with TTL 0.
  kIgnored,    // A goodbye for a record not held.
};

class MdnsCache {
 public:
  // Enough for a busy link; beyond it the entry closest to expiry makes room, so a flood
  // of junk records cannot grow memory without bound.
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit MdnsCache(std::size_t capacity = kDefaultCapacity) : capacity(capacity) {}

  MdnsCacheChange Add(const DnsRecord& record, std::uint32_t interfaceIndex, MdnsTime now);

  // Removes and returns the entries whose lifetime ended at or before `now`.
  std::vector<MdnsCacheEntry> Expire(MdnsTime now);

  // Live entries (not withdrawn) of `name` and `type` (kDnsTypeAny for all types), from
  // every interface when `interfaceIndex` is 0, in arrival order.
  std::vector<MdnsCacheEntry> Find(const DnsName& name, std::uint16_t type,
                                   std::uint32_t interfaceIndex = 0) const;

  // The known-answer list for a question sent on `interfaceIndex` (RFC 6762 7.1): live
  // records with more than half their lifetime left, each with the TTL that remains.
  std::vector<DnsRecord> KnownAnswers(const DnsName& name, std::uint16_t type,
                                      std::uint32_t interfaceIndex, MdnsTime now) const;

  // Questions for the entries that reached a refresh point and that `wanted` accepts, each
  // with the interface to ask on; every refresh point is passed once.
  std::vector<std::pair<std::uint32_t, DnsQuestion>> TakeRefreshQuestions(
      MdnsTime now, const std::function<bool(const MdnsCacheEntry&)>& wanted);

  // The next expiry or refresh point, if any.
  std::optional<MdnsTime> NextEvent() const;

  std::size_t Size() const { return entries.size(); }
  const std::vector<MdnsCacheEntry>& Entries() const { return entries; }

 private:
  std::size_t capacity;
  std::vector<MdnsCacheEntry> entries;  // Arrival order.
};

}  // namespace Quillbay::Network
