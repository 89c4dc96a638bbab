#include "network/mdns/mdns_querier.h"

#include <algorithm>
#include <cstring>

#include "network/addresses/ip_address_text.h"
#include "network/dns_sd/dns_sd_txt.h"

namespace Quillbay::Network {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// RFC 6762 5.2: the first query of a browse waits 20-120 ms, later ones 1 s, 2 s, 4 s ...
// up to an hour.
constexpr std::uint32_t kFirstQueryDelayMinMs = 20;
constexpr std::uint32_t kFirstQueryDelaySpreadMs = 100;
constexpr auto kFirstInterval = seconds(1);
constexpr auto kMaxInterval = seconds(3600);
// Known answers beyond this would push a query past one Ethernet frame.
constexpr std::size_t kMaxKnownAnswers = 30;

// The address an A or AAAA record holds. The decoder has checked the data sizes; a record
// of another type or size holds none.
template <typename Bytes>
std::optional<Bytes> RecordAddress(const DnsRecord& record, std::uint16_t type) {
  if (record.type != type || record.data.size() != Bytes().size()) return std::nullopt;
  Bytes bytes;
  std::memcpy(bytes.data(), record.data.data(), bytes.size());
  return bytes;
}

std::optional<Ipv4Bytes> RecordIpv4(const DnsRecord& record) {
  return RecordAddress<Ipv4Bytes>(record, kDnsTypeA);
}

std::optional<Ipv6Bytes> RecordIpv6(const DnsRecord& record) {
  return RecordAddress<Ipv6Bytes>(record, kDnsTypeAaaa);
}

std::string AddressText(const DnsRecord& record) {
  if (const std::optional<Ipv4Bytes> ipv4 = RecordIpv4(record)) return FormatIpv4Address(*ipv4);
  if (const std::optional<Ipv6Bytes> ipv6 = RecordIpv6(record)) return FormatIpv6Address(*ipv6);
  return {};
}

// The entries received at or after `since`, when given.
std::vector<MdnsCacheEntry> ReceivedSince(std::vector<MdnsCacheEntry> entries,
                                          const std::optional<MdnsTime>& since) {
  if (since) {
    std::erase_if(entries, [&](const MdnsCacheEntry& entry) { return entry.received < *since; });
  }
  return entries;
}

bool IsNewData(MdnsCacheChange change) {
  return change == MdnsCacheChange::kAdded || change == MdnsCacheChange::kReplacing;
}

}  // namespace

void MdnsQuerier::Send(std::vector<DnsQuestion> questions, MdnsTime now, MdnsOutbox& out,
                       bool knownAnswers) {
  std::vector<std::uint32_t> indexes;
  for (const MdnsInterface& i : interfaces) indexes.push_back(i.index);
  if (indexes.empty()) indexes.push_back(0);
  for (const std::uint32_t index : indexes) {
    DnsMessage query;
    query.questions = questions;
    for (const DnsQuestion& question : knownAnswers ? questions : std::vector<DnsQuestion>()) {
      for (DnsRecord& known : cache.KnownAnswers(question.name, question.type, index, now)) {
        if (query.answers.size() < kMaxKnownAnswers) query.answers.push_back(std::move(known));
      }
    }
    out.packets.push_back({index, std::nullopt, std::move(query)});
  }
}

void MdnsQuerier::StartBrowse(DnsSdRequestId id, const DnsName& serviceType, MdnsTime now,
                              MdnsOutbox& out) {
  Browse browse;
  browse.id = id;
  browse.serviceType = serviceType;
  browse.nextQuery = now + milliseconds(kFirstQueryDelayMinMs + random(kFirstQueryDelaySpreadMs));
  browse.interval = kFirstInterval;
  browses.push_back(std::move(browse));
  // What the cache already knows is reported at once.
  BrowseTouch touch;
  for (MdnsCacheEntry& entry : cache.Find(serviceType, kDnsTypePtr)) {
    touch.pointers.push_back(std::move(entry.record));
  }
  UpdateBrowses(touch, out);
}

void MdnsQuerier::QueryBrowse(Browse& browse, MdnsTime now, MdnsOutbox& out) {
  Send({{browse.serviceType, kDnsTypePtr, kDnsClassIn, false}}, now, out);
  browse.nextQuery = now + browse.interval;
  browse.interval = std::min<MdnsClock::duration>(browse.interval * 2, kMaxInterval);
}

void MdnsQuerier::UpdateBrowses(const BrowseTouch& touch, MdnsOutbox& out) {
  for (Browse& browse : browses) {
    std::map<std::string, DnsName> candidates;  // Key -> instance name; in key order.
    for (const DnsRecord& pointer : touch.pointers) {
      if (SameDnsName(pointer.name, browse.serviceType)) {
        candidates.emplace(DnsNameKey(pointer.target), pointer.target);
      }
    }
    for (const std::string& key : touch.changedInstances) {
      if (std::optional<DnsName> name = DnsNameFromText(key)) candidates.emplace(key, *name);
    }
    if (touch.flushedTypes.count(DnsNameKey(browse.serviceType)) != 0) {
      for (const auto& [key, text] : browse.present) {
        if (std::optional<DnsName> name = DnsNameFromText(text)) candidates.emplace(key, *name);
      }
    }

    struct Arrival {
      std::uint64_t firstArrival = 0;
      std::string key;
      MdnsCacheEntry newest;
    };
    std::vector<Arrival> arrivals;
    std::vector<std::string> departures;  // In key order.
    for (const auto& [key, instanceName] : candidates) {
      DnsRecord pointer;
      pointer.name = browse.serviceType;
      pointer.type = kDnsTypePtr;
      pointer.target = instanceName;
      std::vector<MdnsCacheEntry> copies = cache.FindCopies(pointer);
      const bool known = browse.present.count(key) != 0;
      if (copies.empty()) {
        if (known) departures.push_back(key);
        continue;
      }
      // New data for an instance already reported (its TXT changed, or it moved) is
      // reported again, so that the browser resolves it anew.
      if (known && touch.changedInstances.count(key) == 0) continue;
      arrivals.push_back({copies.front().arrival, key, std::move(copies.back())});
    }
    // Arrivals in the order the cache first held them, as a scan of the cache would list
    // them.
    std::sort(arrivals.begin(), arrivals.end(),
              [](const Arrival& a, const Arrival& b) { return a.firstArrival < b.firstArrival; });
    for (const Arrival& arrival : arrivals) {
      const std::string text = DnsNameToText(arrival.newest.record.target);
      browse.present[arrival.key] = text;
      out.events.push_back({MdnsEvent::Kind::kBrowse,
                            browse.id,
                            kDnsSdSuccess,
                            {},
                            {text, arrival.newest.record.ttl},
                            {}});
    }
    for (const std::string& key : departures) {
      const auto held = browse.present.find(key);
      out.events.push_back(
          {MdnsEvent::Kind::kBrowse, browse.id, kDnsSdSuccess, {}, {held->second, 0}, {}});
      browse.present.erase(held);
    }
  }
}

void MdnsQuerier::ForgetEvicted(const std::vector<MdnsCacheEntry>& evicted) {
  for (const MdnsCacheEntry& gone : evicted) {
    // A withdrawn one was reported gone when it was withdrawn.
    if (gone.record.type != kDnsTypePtr || gone.goodbye) continue;
    if (!cache.FindCopies(gone.record).empty()) continue;  // Still held from another link.
    for (Browse& browse : browses) {
      if (SameDnsName(browse.serviceType, gone.record.name)) {
        browse.present.erase(DnsNameKey(gone.record.target));
      }
    }
  }
}

void MdnsQuerier::NoteInstancesOfChangedHosts(BrowseTouch& touch) const {
  if (touch.changedHosts.empty()) return;
  for (const Browse& browse : browses) {
    for (const auto& [key, text] : browse.present) {
      const std::optional<DnsName> instance = DnsNameFromText(text);
      if (!instance) continue;
      for (const MdnsCacheEntry& srv : cache.Find(*instance, kDnsTypeSrv)) {
        if (touch.changedHosts.count(DnsNameKey(srv.record.target)) != 0) {
          touch.changedInstances.insert(key);
        }
      }
    }
  }
}

void MdnsQuerier::ForgetUnresolved(const DnsName& instanceName) {
  const std::string key = DnsNameKey(instanceName);
  for (Browse& browse : browses) browse.present.erase(key);
}

bool MdnsQuerier::ForgetBrowseInstance(DnsSdRequestId id, const std::string& instanceName) {
  const auto browse =
      std::find_if(browses.begin(), browses.end(), [&](const Browse& b) { return b.id == id; });
  if (browse == browses.end()) return false;
  if (const std::optional<DnsName> name = DnsNameFromText(instanceName)) {
    browse->present.erase(DnsNameKey(*name));
  }
  return true;
}

void MdnsQuerier::StartResolve(DnsSdRequestId id, const DnsName& instanceName, MdnsTime now,
                               MdnsOutbox& out, bool fresh) {
  Resolve resolve;
  resolve.id = id;
  resolve.instanceName = instanceName;
  resolve.deadline = now + times.resolveTimeout;
  resolve.interval = kFirstInterval;
  if (fresh) resolve.freshSince = now;
  if (TryCompleteResolve(resolve, now, out)) return;
  QueryResolve(resolve, now, out);
  resolve.nextQuery = now + resolve.interval;
  resolve.interval *= 2;
  resolves.push_back(std::move(resolve));
}

void MdnsQuerier::QueryResolve(const Resolve& resolve, MdnsTime now, MdnsOutbox& out) {
  std::vector<DnsQuestion> questions;
  const std::vector<MdnsCacheEntry> srv =
      ReceivedSince(cache.Find(resolve.instanceName, kDnsTypeSrv), resolve.freshSince);
  if (srv.empty()) questions.push_back({resolve.instanceName, kDnsTypeSrv, kDnsClassIn, false});
  if (ReceivedSince(cache.Find(resolve.instanceName, kDnsTypeTxt), resolve.freshSince).empty()) {
    questions.push_back({resolve.instanceName, kDnsTypeTxt, kDnsClassIn, false});
  }
  if (!srv.empty() && HostAddresses(srv.back().record.target).empty()) {
    questions.push_back({srv.back().record.target, kDnsTypeAaaa, kDnsClassIn, false});
    questions.push_back({srv.back().record.target, kDnsTypeA, kDnsClassIn, false});
  }
  // The records a fresh resolve asks for are in the cache, but may be stale: known answers
  // would keep their holder from answering at all.
  if (!questions.empty()) Send(std::move(questions), now, out, !resolve.freshSince);
}

bool MdnsQuerier::TryCompleteResolve(Resolve& resolve, MdnsTime now, MdnsOutbox& out) {
  const std::vector<MdnsCacheEntry> srv =
      ReceivedSince(cache.Find(resolve.instanceName, kDnsTypeSrv), resolve.freshSince);
  const std::vector<MdnsCacheEntry> txt =
      ReceivedSince(cache.Find(resolve.instanceName, kDnsTypeTxt), resolve.freshSince);
  if (srv.empty() || txt.empty()) return false;
  const MdnsCacheEntry& service = srv.back();
  if (!resolve.recordsSince) resolve.recordsSince = now;

  DnsSdInstance instance;
  instance.instanceName = DnsNameToText(resolve.instanceName);
  instance.hostName = DnsNameToText(service.record.target);
  instance.port = service.record.port;
  instance.priority = service.record.priority;
  instance.weight = service.record.weight;
  instance.interfaceIndex = service.interfaceIndex;
  instance.txt = DecodeTxtStrings(txt.back().record.strings);
  // The addresses seen on the interface the service answered on come first: a link-local
  // address is only reachable there.
  std::vector<MdnsCacheEntry> addresses =
      cache.Find(service.record.target, kDnsTypeAny, service.interfaceIndex);
  for (const MdnsCacheEntry& entry : cache.Find(service.record.target, kDnsTypeAny)) {
    addresses.push_back(entry);
  }
  for (const MdnsCacheEntry& entry : addresses) {
    if (!instance.ipv4) instance.ipv4 = RecordIpv4(entry.record);
    if (!instance.ipv6) instance.ipv6 = RecordIpv6(entry.record);
  }
  if (!instance.ipv4 && !instance.ipv6) {
    if (!resolve.askedForAddresses) {
      resolve.askedForAddresses = true;
      QueryResolve(resolve, now, out);
    }
    if (now < *resolve.recordsSince + times.addressGrace) return false;
  }
  out.events.push_back(
      {MdnsEvent::Kind::kResolve, resolve.id, kDnsSdSuccess, std::move(instance), {}, {}});
  return true;
}

std::vector<std::string> MdnsQuerier::HostAddresses(const DnsName& hostName) const {
  std::vector<std::string> texts;
  for (const MdnsCacheEntry& entry : cache.Find(hostName, kDnsTypeAny)) {
    const std::string text = AddressText(entry.record);
    if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) {
      texts.push_back(text);
    }
  }
  return texts;
}

void MdnsQuerier::StartHostQuery(DnsSdRequestId id, const DnsName& hostName, MdnsTime now,
                                 MdnsOutbox& out) {
  std::vector<std::string> cached = HostAddresses(hostName);
  if (!cached.empty()) {
    out.events.push_back(
        {MdnsEvent::Kind::kHostQuery, id, kDnsSdSuccess, {}, {}, std::move(cached)});
    return;
  }
  Send({{hostName, kDnsTypeAaaa, kDnsClassIn, false}, {hostName, kDnsTypeA, kDnsClassIn, false}},
       now, out);
  hostQueries.push_back({id, hostName, now + times.hostQueryTimeout, std::nullopt});
}

bool MdnsQuerier::Cancel(DnsSdRequestId id, MdnsOutbox& out) {
  const auto browse =
      std::find_if(browses.begin(), browses.end(), [&](const Browse& b) { return b.id == id; });
  if (browse != browses.end()) {
    browses.erase(browse);
    return true;
  }
  const auto resolve =
      std::find_if(resolves.begin(), resolves.end(), [&](const Resolve& r) { return r.id == id; });
  if (resolve != resolves.end()) {
    out.events.push_back({MdnsEvent::Kind::kResolve, id, kDnsSdCancelled, {}, {}, {}});
    resolves.erase(resolve);
    return true;
  }
  const auto host = std::find_if(hostQueries.begin(), hostQueries.end(),
                                 [&](const HostQuery& h) { return h.id == id; });
  if (host != hostQueries.end()) {
    out.events.push_back({MdnsEvent::Kind::kHostQuery, id, kDnsSdCancelled, {}, {}, {}});
    hostQueries.erase(host);
    return true;
  }
  return false;
}

void MdnsQuerier::CancelAll(MdnsOutbox& out) {
  browses.clear();
  while (!resolves.empty()) Cancel(resolves.front().id, out);
  while (!hostQueries.empty()) Cancel(hostQueries.front().id, out);
}

void MdnsQuerier::HandleResponse(const DnsMessage& response, const MdnsEndpoint& from, MdnsTime now,
                                 MdnsOutbox& out) {
  BrowseTouch touch;
  std::vector<MdnsCacheEntry> evicted;
  for (const auto* section : {&response.answers, &response.additionals}) {
    for (const DnsRecord& record : *section) {
      const MdnsCacheChange change = cache.Add(record, from.interfaceIndex, now, &evicted);
      if (change == MdnsCacheChange::kIgnored) continue;
      if (record.type == kDnsTypePtr) {
        touch.pointers.push_back(record);
        if (change == MdnsCacheChange::kReplacing)
          touch.flushedTypes.insert(DnsNameKey(record.name));
      } else if (IsNewData(change) && (record.type == kDnsTypeSrv || record.type == kDnsTypeTxt)) {
        // Added counts as much as replaced: a peer that restarts after its old SRV record
        // expired here (120 s) announces its new port into an empty place.
        touch.changedInstances.insert(DnsNameKey(record.name));
      } else if (change == MdnsCacheChange::kReplacing &&
                 (record.type == kDnsTypeA || record.type == kDnsTypeAaaa)) {
        // Only a replaced address: one added after the old expired comes with the SRV
        // record, which expired with it, and a host's first address has no instance to
        // report again yet (a flood of new hosts then costs nothing more here).
        touch.changedHosts.insert(DnsNameKey(record.name));
      }
    }
  }
  ForgetEvicted(evicted);
  NoteInstancesOfChangedHosts(touch);
  UpdateBrowses(touch, out);
  std::erase_if(resolves, [&](Resolve& r) { return TryCompleteResolve(r, now, out); });
  for (HostQuery& query : hostQueries) {
    if (!query.answeredAt && !HostAddresses(query.hostName).empty()) query.answeredAt = now;
  }
}

void MdnsQuerier::Poll(MdnsTime now, MdnsOutbox& out) {
  BrowseTouch expired;
  for (MdnsCacheEntry& entry : cache.Expire(now)) {
    if (entry.record.type == kDnsTypePtr) expired.pointers.push_back(std::move(entry.record));
  }
  if (!expired.pointers.empty()) UpdateBrowses(expired, out);

  std::vector<std::pair<std::uint32_t, DnsQuestion>> refresh =
      cache.TakeRefreshQuestions(now, [&](const MdnsCacheEntry& entry) {
        return entry.record.type == kDnsTypePtr &&
               std::any_of(browses.begin(), browses.end(), [&](const Browse& b) {
                 return SameDnsName(b.serviceType, entry.record.name);
               });
      });
  for (auto& [index, question] : refresh) {
    DnsMessage query;
    query.questions.push_back(std::move(question));
    out.packets.push_back({index, std::nullopt, std::move(query)});
  }

  for (Browse& browse : browses) {
    if (now >= browse.nextQuery) QueryBrowse(browse, now, out);
  }

  std::erase_if(resolves, [&](Resolve& resolve) {
    if (TryCompleteResolve(resolve, now, out)) return true;
    if (now >= resolve.deadline) {
      out.events.push_back({MdnsEvent::Kind::kResolve, resolve.id, kDnsSdTimeout, {}, {}, {}});
      ForgetUnresolved(resolve.instanceName);
      return true;
    }
    if (now >= resolve.nextQuery) {
      QueryResolve(resolve, now, out);
      resolve.nextQuery = now + resolve.interval;
      resolve.interval *= 2;
    }
    return false;
  });

  std::erase_if(hostQueries, [&](const HostQuery& query) {
    const bool gathered = query.answeredAt && now >= *query.answeredAt + times.hostQueryGather;
    if (!gathered && now < query.deadline) return false;
    std::vector<std::string> addresses = HostAddresses(query.hostName);
    const std::uint32_t status = addresses.empty() ? kDnsSdTimeout : kDnsSdSuccess;
    out.events.push_back(
        {MdnsEvent::Kind::kHostQuery, query.id, status, {}, {}, std::move(addresses)});
    return true;
  });
}

std::optional<MdnsTime> MdnsQuerier::NextWake() const {
  std::optional<MdnsTime> next = cache.NextEvent();
  const auto consider = [&](MdnsTime at) {
    if (!next || at < *next) next = at;
  };
  for (const Browse& browse : browses) consider(browse.nextQuery);
  for (const Resolve& resolve : resolves) {
    consider(std::min(resolve.deadline, resolve.nextQuery));
    if (resolve.recordsSince) consider(*resolve.recordsSince + times.addressGrace);
  }
  for (const HostQuery& query : hostQueries) {
    consider(query.answeredAt ? std::min(query.deadline, *query.answeredAt + times.hostQueryGather)
                              : query.deadline);
  }
  return next;
}

}  // namespace Quillbay::Network
