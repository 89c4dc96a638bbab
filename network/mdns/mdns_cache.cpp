#include "network/mdns/mdns_cache.h"

#include <algorithm>

namespace Quillbay::Network {
namespace {

// RFC 6762 10.1 and 10.2: a goodbye or a flushed record lives one more second, so that a
// record re-announced at once is not lost in between.
constexpr auto kGraceTime = std::chrono::seconds(1);
constexpr int kRefreshPoints = 4;

MdnsTime RefreshPoint(const MdnsCacheEntry& entry, int point) {
  // 80, 85, 90 and 95 percent of the lifetime, in milliseconds to keep the arithmetic exact.
  const auto lifetimeMs = std::chrono::milliseconds(std::int64_t{entry.record.ttl} * 1000);
  return entry.received + lifetimeMs * (80 + 5 * point) / 100;
}

bool SameSet(const DnsRecord& a, const DnsRecord& b) {
  return a.type == b.type && a.rclass == b.rclass && SameDnsName(a.name, b.name);
}

}  // namespace

MdnsCacheChange MdnsCache::Add(const DnsRecord& incoming, std::uint32_t interfaceIndex,
                               MdnsTime now) {
  DnsRecord record = incoming;
  record.ttl = std::min(record.ttl, kMaxCachedTtlSeconds);
  auto held = std::find_if(entries.begin(), entries.end(), [&](const MdnsCacheEntry& e) {
    return e.interfaceIndex == interfaceIndex && SameRecord(e.record, record);
  });

  if (record.ttl == 0) {
    if (held == entries.end() || held->goodbye) return MdnsCacheChange::kIgnored;
    held->goodbye = true;
    held->record.ttl = 0;
    held->expires = std::min(held->expires, now + kGraceTime);
    return MdnsCacheChange::kGoodbye;
  }

  bool replacing = false;
  if (record.cacheFlush) {
    // Other data of a unique record set received more than a second ago is stale; data of
    // the last second belongs to the same announcement (RFC 6762 10.2).
    for (MdnsCacheEntry& other : entries) {
      if (other.interfaceIndex != interfaceIndex || !SameSet(other.record, record) ||
          SameRecordData(other.record, record) || other.received + kGraceTime > now) {
        continue;
      }
      if (!other.goodbye) replacing = true;
      other.goodbye = true;
      other.expires = std::min(other.expires, now + kGraceTime);
    }
  }

  const MdnsTime expires = now + std::chrono::seconds(record.ttl);
  if (held != entries.end()) {
    const bool wasGone = held->goodbye;
    held->record = std::move(record);
    held->received = now;
    held->expires = expires;
    held->refreshesDone = 0;
    held->goodbye = false;
    if (wasGone) return MdnsCacheChange::kAdded;
    return replacing ? MdnsCacheChange::kReplacing : MdnsCacheChange::kRefreshed;
  }

  if (entries.size() >= capacity) {
    entries.erase(std::min_element(
        entries.begin(), entries.end(),
        [](const MdnsCacheEntry& a, const MdnsCacheEntry& b) { return a.expires < b.expires; }));
  }
  entries.push_back({std::move(record), interfaceIndex, now, expires, 0, false});
  return replacing ? MdnsCacheChange::kReplacing : MdnsCacheChange::kAdded;
}

std::vector<MdnsCacheEntry> MdnsCache::Expire(MdnsTime now) {
  std::vector<MdnsCacheEntry> expired;
  const auto end = std::stable_partition(entries.begin(), entries.end(),
                                         [&](const MdnsCacheEntry& e) { return e.expires > now; });
  std::move(end, entries.end(), std::back_inserter(expired));
  entries.erase(end, entries.end());
  return expired;
}

std::vector<MdnsCacheEntry> MdnsCache::Find(const DnsName& name, std::uint16_t type,
                                            std::uint32_t interfaceIndex) const {
  std::vector<MdnsCacheEntry> found;
  for (const MdnsCacheEntry& entry : entries) {
    if (entry.goodbye || (type != kDnsTypeAny && entry.record.type != type) ||
        (interfaceIndex != 0 && entry.interfaceIndex != interfaceIndex) ||
        !SameDnsName(entry.record.name, name)) {
      continue;
    }
    found.push_back(entry);
  }
  return found;
}

std::vector<DnsRecord> MdnsCache::KnownAnswers(const DnsName& name, std::uint16_t type,
                                               std::uint32_t interfaceIndex, MdnsTime now) const {
  std::vector<DnsRecord> known;
  for (const MdnsCacheEntry& entry : Find(name, type, interfaceIndex)) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(entry.expires - now);
    if (left.count() * 2 <= std::int64_t{entry.record.ttl}) continue;
    DnsRecord record = entry.record;
    record.ttl = static_cast<std::uint32_t>(left.count());
    known.push_back(std::move(record));
  }
  return known;
}

std::vector<std::pair<std::uint32_t, DnsQuestion>> MdnsCache::TakeRefreshQuestions(
    MdnsTime now, const std::function<bool(const MdnsCacheEntry&)>& wanted) {
  std::vector<std::pair<std::uint32_t, DnsQuestion>> questions;
  for (MdnsCacheEntry& entry : entries) {
    if (entry.goodbye || entry.refreshesDone >= kRefreshPoints ||
        RefreshPoint(entry, entry.refreshesDone) > now) {
      continue;
    }
    while (entry.refreshesDone < kRefreshPoints &&
           RefreshPoint(entry, entry.refreshesDone) <= now) {
      ++entry.refreshesDone;
    }
    if (!wanted(entry)) continue;
    DnsQuestion question{entry.record.name, entry.record.type, kDnsClassIn, false};
    const bool asked = std::any_of(questions.begin(), questions.end(), [&](const auto& q) {
      return q.first == entry.interfaceIndex && q.second.type == question.type &&
             SameDnsName(q.second.name, question.name);
    });
    if (!asked) questions.emplace_back(entry.interfaceIndex, std::move(question));
  }
  return questions;
}

std::optional<MdnsTime> MdnsCache::NextEvent() const {
  std::optional<MdnsTime> next;
  for (const MdnsCacheEntry& entry : entries) {
    MdnsTime at = entry.expires;
    if (!entry.goodbye && entry.refreshesDone < kRefreshPoints) {
      at = std::min(at, RefreshPoint(entry, entry.refreshesDone));
    }
    if (!next || at < *next) next = at;
  }
  return next;
}

}  // namespace Quillbay::Network
