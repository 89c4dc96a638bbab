#include "network/mdns/mdns_cache.h"

#include <algorithm>
#include <tuple>

#include "network/base/ascii_case.h"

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

// Labels with their lengths, in ASCII lower case: equal keys for names SameDnsName calls equal.
void AppendNameKey(std::string& key, const DnsName& name) {
  for (const std::string& label : name) {
    key.push_back(static_cast<char>(label.size()));
    for (const char c : label) key.push_back(LowerAscii(c));
  }
  key.push_back('\0');
}

std::string NameKey(const DnsName& name) {
  std::string key;
  AppendNameKey(key, name);
  return key;
}

void AppendU16(std::string& key, std::uint16_t value) {
  key.push_back(static_cast<char>(value >> 8));
  key.push_back(static_cast<char>(value));
}

// Name, type and data: equal keys for records that SameRecord calls equal, whatever their
// class.
std::string IdentityKey(const DnsRecord& record) {
  std::string key = NameKey(record.name);
  AppendU16(key, record.type);
  switch (record.type) {
    case kDnsTypeSrv:
      AppendU16(key, record.priority);
      AppendU16(key, record.weight);
      AppendU16(key, record.port);
      AppendNameKey(key, record.target);
      break;
    case kDnsTypePtr:
      AppendNameKey(key, record.target);
      break;
    case kDnsTypeTxt: {
      const std::vector<std::uint8_t> data = RecordDataBytes(record);
      key.append(data.begin(), data.end());
      break;
    }
    default:
      key.append(record.data.begin(), record.data.end());
      break;
  }
  return key;
}

}  // namespace

MdnsCache::MdnsCache(std::size_t capacity, std::size_t maxRecordsPerName)
    : capacity(std::max<std::size_t>(capacity, 1)),
      maxRecordsPerName(std::max<std::size_t>(maxRecordsPerName, 1)) {}

void MdnsCache::Index(const Node& node) {
  const MdnsCacheEntry& entry = node.entry;
  byExpiry.emplace(entry.expires, entry.arrival);
  if (!entry.goodbye && entry.refreshesDone < kRefreshPoints) {
    byRefresh.emplace(RefreshPoint(entry, entry.refreshesDone), entry.arrival);
  }
  byName[node.nameKey].byAge.emplace(!entry.goodbye, entry.received, entry.arrival);
}

void MdnsCache::Unindex(const Node& node) {
  const MdnsCacheEntry& entry = node.entry;
  byExpiry.erase({entry.expires, entry.arrival});
  if (!entry.goodbye && entry.refreshesDone < kRefreshPoints) {
    byRefresh.erase({RefreshPoint(entry, entry.refreshesDone), entry.arrival});
  }
  byName[node.nameKey].byAge.erase({!entry.goodbye, entry.received, entry.arrival});
}

void MdnsCache::Remove(std::uint64_t arrival, std::vector<MdnsCacheEntry>* removed) {
  const auto found = nodes.find(arrival);
  if (found == nodes.end()) return;
  Node& node = found->second;
  Unindex(node);
  const auto named = byName.find(node.nameKey);
  std::erase(named->second.arrivals, arrival);
  if (named->second.arrivals.empty()) byName.erase(named);
  const auto copies = byIdentity.find(node.identity);
  std::erase(copies->second, arrival);
  if (copies->second.empty()) byIdentity.erase(copies);
  if (removed != nullptr) removed->push_back(std::move(node.entry));
  nodes.erase(found);
}

MdnsCacheChange MdnsCache::Add(const DnsRecord& incoming, std::uint32_t interfaceIndex,
                               MdnsTime now, std::vector<MdnsCacheEntry>* evicted) {
  DnsRecord record = incoming;
  record.ttl = std::min(record.ttl, kMaxCachedTtlSeconds);
  std::string identity = IdentityKey(record);
  Node* held = nullptr;
  if (const auto copies = byIdentity.find(identity); copies != byIdentity.end()) {
    for (const std::uint64_t arrival : copies->second) {
      Node& node = nodes.at(arrival);
      if (node.entry.interfaceIndex == interfaceIndex &&
          node.entry.record.rclass == record.rclass) {
        held = &node;
        break;
      }
    }
  }

  if (record.ttl == 0) {
    if (held == nullptr || held->entry.goodbye) return MdnsCacheChange::kIgnored;
    Unindex(*held);
    held->entry.goodbye = true;
    held->entry.record.ttl = 0;
    held->entry.expires = std::min(held->entry.expires, now + kGraceTime);
    Index(*held);
    return MdnsCacheChange::kGoodbye;
  }

  std::string nameKey = NameKey(record.name);
  bool replacing = false;
  if (const auto named = byName.find(nameKey); record.cacheFlush && named != byName.end()) {
    // Other data of a unique record set received more than a second ago is stale; data of
    // the last second belongs to the same announcement (RFC 6762 10.2).
    for (const std::uint64_t arrival : named->second.arrivals) {
      Node& other = nodes.at(arrival);
      const MdnsCacheEntry& entry = other.entry;
      if (entry.interfaceIndex != interfaceIndex || entry.record.type != record.type ||
          entry.record.rclass != record.rclass || SameRecordData(entry.record, record) ||
          entry.received + kGraceTime > now) {
        continue;
      }
      if (!entry.goodbye) replacing = true;
      Unindex(other);
      other.entry.goodbye = true;
      other.entry.expires = std::min(entry.expires, now + kGraceTime);
      Index(other);
    }
  }

  const MdnsTime expires = now + std::chrono::seconds(record.ttl);
  if (held != nullptr) {
    Unindex(*held);
    MdnsCacheEntry& entry = held->entry;
    const bool wasGone = entry.goodbye;
    entry.record = std::move(record);
    entry.received = now;
    entry.expires = expires;
    entry.refreshesDone = 0;
    entry.goodbye = false;
    Index(*held);
    if (wasGone) return MdnsCacheChange::kAdded;
    return replacing ? MdnsCacheChange::kReplacing : MdnsCacheChange::kRefreshed;
  }

  if (const auto named = byName.find(nameKey);
      named != byName.end() && named->second.arrivals.size() >= maxRecordsPerName) {
    if (evictions.overNameLimit++ == 0) evictions.firstNameOverLimit = DnsNameToText(record.name);
    Remove(std::get<2>(*named->second.byAge.begin()), evicted);
  }
  if (nodes.size() >= capacity) {
    ++evictions.overCapacity;
    Remove(byExpiry.begin()->second, evicted);
  }
  const std::uint64_t arrival = nextArrival++;
  Node& node = nodes[arrival];
  node.entry = {std::move(record), interfaceIndex, now, expires, 0, false, arrival};
  node.nameKey = std::move(nameKey);
  node.identity = std::move(identity);
  byName[node.nameKey].arrivals.push_back(arrival);
  byIdentity[node.identity].push_back(arrival);
  Index(node);
  return replacing ? MdnsCacheChange::kReplacing : MdnsCacheChange::kAdded;
}

std::vector<MdnsCacheEntry> MdnsCache::Expire(MdnsTime now) {
  std::vector<std::uint64_t> due;
  for (auto at = byExpiry.begin(); at != byExpiry.end() && at->first <= now; ++at) {
    due.push_back(at->second);
  }
  std::sort(due.begin(), due.end());
  std::vector<MdnsCacheEntry> expired;
  for (const std::uint64_t arrival : due) Remove(arrival, &expired);
  return expired;
}

std::vector<MdnsCacheEntry> MdnsCache::Find(const DnsName& name, std::uint16_t type,
                                            std::uint32_t interfaceIndex) const {
  std::vector<MdnsCacheEntry> found;
  const auto named = byName.find(NameKey(name));
  if (named == byName.end()) return found;
  for (const std::uint64_t arrival : named->second.arrivals) {
    const MdnsCacheEntry& entry = nodes.at(arrival).entry;
    if (entry.goodbye || (type != kDnsTypeAny && entry.record.type != type) ||
        (interfaceIndex != 0 && entry.interfaceIndex != interfaceIndex)) {
      continue;
    }
    found.push_back(entry);
  }
  return found;
}

std::vector<MdnsCacheEntry> MdnsCache::FindCopies(const DnsRecord& record) const {
  std::vector<MdnsCacheEntry> found;
  const auto copies = byIdentity.find(IdentityKey(record));
  if (copies == byIdentity.end()) return found;
  for (const std::uint64_t arrival : copies->second) {
    const MdnsCacheEntry& entry = nodes.at(arrival).entry;
    if (!entry.goodbye) found.push_back(entry);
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
  std::vector<std::uint64_t> due;
  for (auto at = byRefresh.begin(); at != byRefresh.end() && at->first <= now; ++at) {
    due.push_back(at->second);
  }
  std::sort(due.begin(), due.end());
  std::vector<std::pair<std::uint32_t, DnsQuestion>> questions;
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::string>> asked;
  for (const std::uint64_t arrival : due) {
    Node& node = nodes.at(arrival);
    MdnsCacheEntry& entry = node.entry;
    Unindex(node);
    while (entry.refreshesDone < kRefreshPoints &&
           RefreshPoint(entry, entry.refreshesDone) <= now) {
      ++entry.refreshesDone;
    }
    Index(node);
    if (!wanted(entry)) continue;
    if (asked.emplace(entry.interfaceIndex, entry.record.type, node.nameKey).second) {
      questions.emplace_back(entry.interfaceIndex,
                             DnsQuestion{entry.record.name, entry.record.type, kDnsClassIn, false});
    }
  }
  return questions;
}

std::optional<MdnsTime> MdnsCache::NextEvent() const {
  std::optional<MdnsTime> next;
  if (!byExpiry.empty()) next = byExpiry.begin()->first;
  if (!byRefresh.empty() && (!next || byRefresh.begin()->first < *next)) {
    next = byRefresh.begin()->first;
  }
  return next;
}

}  // namespace Quillbay::Network
