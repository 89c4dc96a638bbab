#pragma once
// The multicast DNS record cache of a querier (RFC 6762 10): records as received per
// interface, their expiry, the one-second grace of goodbyes and cache-flush replacements,
// and the refresh queries at 80, 85, 90 and 95 percent of a record's lifetime. Time is
// passed in, so the rules are tested without waiting. Not thread-safe; its owner locks.
//
// Anyone on the link can make us hold records, so the cache is bounded twice: per owner
// name, and in all. Records are indexed by name, by identity and by time, so that adding,
// finding and expiring a record costs the same with ten records held or thousands.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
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
  int refreshesDone = 0;      // Refresh points passed, 0 to 4.
  bool goodbye = false;       // Withdrawn or replaced; kept for its last second only.
  std::uint64_t arrival = 0;  // Order of first arrival: a smaller number came first.
};

enum class MdnsCacheChange {
  kAdded,      // A record not held before.
  kReplacing,  // A unique record whose new data replaces other data of the same name.
  kRefreshed,  // A record already held, with a new lifetime.
  kGoodbye,    // A held record withdrawn with TTL 0.
  kIgnored,    // A goodbye for a record not held.
};

// Records dropped to keep within the bounds, counted since the cache was made.
struct MdnsCacheEvictions {
  std::uint64_t overNameLimit = 0;  // The name already held its limit of records.
  std::uint64_t overCapacity = 0;   // The whole cache was full.
  std::string firstNameOverLimit;   // Text of the first name that reached its limit.
};

class MdnsCache {
 public:
  // Enough for a busy link; beyond it the entry closest to expiry makes room.
  static constexpr std::size_t kDefaultCapacity = 4096;
  // Far more instances of one service type, or addresses of one host, than a real link
  // carries; a flood of distinct announcements reaches it within a second. It also bounds
  // the instances a browse can report, since their PTR records share the type's name. Over
  // it, the name's oldest unrefreshed record makes room.
  static constexpr std::size_t kDefaultMaxRecordsPerName = 256;

  explicit MdnsCache(std::size_t capacity = kDefaultCapacity,
                     std::size_t maxRecordsPerName = kDefaultMaxRecordsPerName);

  // Records dropped to make room for this one go to `evicted` when it is given.
  MdnsCacheChange Add(const DnsRecord& record, std::uint32_t interfaceIndex, MdnsTime now,
                      std::vector<MdnsCacheEntry>* evicted = nullptr);

  // Removes and returns the entries whose lifetime ended at or before `now`, in arrival order.
  std::vector<MdnsCacheEntry> Expire(MdnsTime now);

  // Live entries (not withdrawn) of `name` and `type` (kDnsTypeAny for all types), from
  // every interface when `interfaceIndex` is 0, in arrival order.
  std::vector<MdnsCacheEntry> Find(const DnsName& name, std::uint16_t type,
                                   std::uint32_t interfaceIndex = 0) const;

  // Live entries holding the same name, type and data as `record`, of any class and from
  // every interface, in arrival order.
  std::vector<MdnsCacheEntry> FindCopies(const DnsRecord& record) const;

  // The known-answer list for a question sent on `interfaceIndex` (RFC 6762 7.1): live
  // records with more than half their lifetime left, each with the TTL that remains.
  std::vector<DnsRecord> KnownAnswers(const DnsName& name, std::uint16_t type,
                                      std::uint32_t interfaceIndex, MdnsTime now) const;

  // Questions for the entries that reached a refresh point and that `wanted` accepts, each
  // with the interface to ask on, in arrival order; every refresh point is passed once.
  std::vector<std::pair<std::uint32_t, DnsQuestion>> TakeRefreshQuestions(
      MdnsTime now, const std::function<bool(const MdnsCacheEntry&)>& wanted);

  // The next expiry or refresh point, if any.
  std::optional<MdnsTime> NextEvent() const;

  std::size_t Size() const { return nodes.size(); }
  const MdnsCacheEvictions& Evictions() const { return evictions; }

 private:
  using TimeIndex = std::set<std::pair<MdnsTime, std::uint64_t>>;  // Time, arrival.
  // Withdrawn first, then by the time last received: which record of a name makes room.
  using AgeIndex = std::set<std::tuple<bool, MdnsTime, std::uint64_t>>;

  struct Node {
    MdnsCacheEntry entry;
    std::string nameKey;   // Lower-case owner name.
    std::string identity;  // Lower-case name, type and data.
  };
  struct NameBucket {
    std::vector<std::uint64_t> arrivals;  // In arrival order; at most maxRecordsPerName.
    AgeIndex byAge;
  };

  // The entry's place in the time and age indexes follows its lifetime, refresh points and
  // withdrawal; it is taken out before they change and put back after.
  void Index(const Node& node);
  void Unindex(const Node& node);
  void Remove(std::uint64_t arrival, std::vector<MdnsCacheEntry>* removed);

  const std::size_t capacity;
  const std::size_t maxRecordsPerName;
  std::uint64_t nextArrival = 1;
  std::unordered_map<std::uint64_t, Node> nodes;       // By arrival.
  std::unordered_map<std::string, NameBucket> byName;  // By lower-case owner name.
  // Lower-case name, type and data -> the entries that hold them (one per interface and
  // class), in arrival order.
  std::unordered_map<std::string, std::vector<std::uint64_t>> byIdentity;
  TimeIndex byExpiry;   // Every entry.
  TimeIndex byRefresh;  // Live entries with a refresh point still ahead, by the next one.
  MdnsCacheEvictions evictions;
};

}  // namespace Quillbay::Network
