#include "network/mdns/mdns_responder.h"

#include <algorithm>
#include <tuple>

#include "network/dns_sd/dns_sd_txt.h"
#include "network/log/log.h"

namespace Quillbay::Network {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// RFC 6762 10: records naming the host live 120 s, the others 75 minutes.
constexpr std::uint32_t kHostRecordTtl = 120;
constexpr std::uint32_t kOtherRecordTtl = 4500;
// RFC 6762 8.1 and 8.3.
constexpr int kProbeCount = 3;
constexpr auto kProbeInterval = milliseconds(250);
constexpr auto kLostTieBreakDelay = seconds(1);
constexpr int kAnnouncementCount = 2;
constexpr auto kAnnouncementInterval = seconds(1);
constexpr std::size_t kConflictBurst = 15;
constexpr auto kConflictWindow = seconds(10);
constexpr auto kConflictBackOff = seconds(5);
// RFC 6762 6: a shared answer waits 20-120 ms so that answers of several hosts spread out;
// a record is multicast on one link at most once a second (a quarter of that to defend a
// name against a probe); a QU question is answered by unicast when the record went out by
// multicast within a quarter of its lifetime.
constexpr std::uint32_t kSharedDelayMinMs = 20;
constexpr std::uint32_t kSharedDelaySpreadMs = 100;
constexpr auto kMulticastSpacing = seconds(1);
constexpr auto kProbeDefenceSpacing = milliseconds(250);
// RFC 6762 6.7: legacy unicast answers carry at most 10 s.
constexpr std::uint32_t kLegacyTtl = 10;
constexpr std::uint16_t kClassAny = 255;

const DnsName& MetaServiceName() {
  static const DnsName name = {"_services", "_dns-sd", "_udp", "local"};
  return name;
}

std::string RecordKey(std::uint32_t interfaceIndex, const DnsRecord& record) {
  const std::vector<std::uint8_t> data = RecordDataBytes(record);
  return std::to_string(interfaceIndex) + '|' + DnsNameKey(record.name) + '|' +
         std::to_string(record.type) + '|' + std::string(data.begin(), data.end());
}

bool IsServiceProtocol(const std::string& label) {
  return DnsNameKey({label}) == "_tcp" || DnsNameKey({label}) == "_udp";
}

void AddUnique(std::vector<DnsRecord>& records, DnsRecord record) {
  for (const DnsRecord& held : records) {
    if (SameRecord(held, record)) return;
  }
  records.push_back(std::move(record));
}

bool KnownToAsker(const DnsMessage& query, const DnsRecord& record) {
  // RFC 6762 7.1: an answer the asker holds with at least half its lifetime is left out.
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const DnsRecord& known) {
    return SameRecord(known, record) && std::uint64_t{known.ttl} * 2 >= record.ttl;
  });
}

}  // namespace

void MdnsResponder::SetInterfaces(std::vector<MdnsInterface> updated, MdnsTime now) {
  if (updated == interfaces) return;
  interfaces = std::move(updated);
  if (state == State::kAnnounced || state == State::kAnnouncing) {
    state = State::kAnnouncing;
    announcementsSent = 0;
    nextAction = now;
  }
}

std::uint32_t MdnsResponder::Register(const DnsSdInstance& instance,
                                      const std::string& defaultHostLabel, MdnsTime now) {
  if (state != State::kIdle) return kDnsSdInvalidParameter;
  const auto name = DnsNameFromText(instance.instanceName);
  if (!name || name->size() < 4 || name->at(1).empty() || name->at(1)[0] != '_' ||
      !IsServiceProtocol(name->at(2))) {
    return kDnsSdInvalidParameter;
  }
  auto host = DnsNameFromText(instance.hostName.empty() ? defaultHostLabel : instance.hostName);
  if (!host) return kDnsSdInvalidParameter;
  if (host->size() < 2 || DnsNameKey({host->back()}) != "local") host->push_back("local");
  const auto txt = EncodeTxtProperties(instance.txt);
  if (!txt) return kDnsSdInvalidParameter;

  registered = instance;
  txtStrings = *txt;
  serviceType.assign(name->begin() + 1, name->end());
  baseLabel = name->front();
  baseHostLabel = host->front();
  hostDomain.assign(host->begin() + 1, host->end());
  instanceNumber = 1;
  hostNumber = 1;
  instanceName = *name;
  hostName = *host;
  outcomeReported = false;
  recentConflicts.clear();
  lastMulticast.clear();
  pending.clear();
  // RFC 6762 8.1: the first probe waits a random 0-250 ms, so hosts powered on together
  // do not probe in step.
  StartProbing(now + milliseconds(random(250)));
  return kDnsRequestPending;
}

std::uint32_t MdnsResponder::DeRegister(MdnsTime now, MdnsOutbox& out) {
  if (state == State::kIdle) return kDnsSdInvalidParameter;
  if (state == State::kAnnouncing || state == State::kAnnounced) {
    SendAnnouncement(0, true, now, out);
  }
  out.events.push_back({MdnsEvent::Kind::kRegister, 0, kDnsSdSuccess, PublishedInstance(), {}, {}});
  state = State::kIdle;
  pending.clear();
  return kDnsRequestPending;
}

void MdnsResponder::StartProbing(MdnsTime at) {
  state = State::kProbing;
  probesSent = 0;
  announcementsSent = 0;
  nextAction = at;
}

DnsSdInstance MdnsResponder::PublishedInstance() const {
  DnsSdInstance instance = registered;
  instance.instanceName = DnsNameToText(instanceName);
  instance.hostName = DnsNameToText(hostName);
  return instance;
}

DnsRecord MdnsResponder::PtrRecord() const {
  DnsRecord record;
  record.name = serviceType;
  record.type = kDnsTypePtr;
  record.ttl = kOtherRecordTtl;
  record.target = instanceName;
  return record;
}

DnsRecord MdnsResponder::MetaPtrRecord() const {
  DnsRecord record;
  record.name = MetaServiceName();
  record.type = kDnsTypePtr;
  record.ttl = kOtherRecordTtl;
  record.target = serviceType;
  return record;
}

DnsRecord MdnsResponder::SrvRecord() const {
  DnsRecord record;
  record.name = instanceName;
  record.type = kDnsTypeSrv;
  record.cacheFlush = true;
  record.ttl = kHostRecordTtl;
  record.priority = registered.priority;
  record.weight = registered.weight;
  record.port = registered.port;
  record.target = hostName;
  return record;
}

DnsRecord MdnsResponder::TxtRecord() const {
  DnsRecord record;
  record.name = instanceName;
  record.type = kDnsTypeTxt;
  record.cacheFlush = true;
  record.ttl = kOtherRecordTtl;
  record.strings = txtStrings;
  return record;
}

std::vector<DnsRecord> MdnsResponder::AddressRecords(std::uint32_t interfaceIndex,
                                                     std::uint16_t type) const {
  std::vector<Ipv4Bytes> ipv4;
  std::vector<Ipv6Bytes> ipv6;
  const auto found =
      std::find_if(interfaces.begin(), interfaces.end(),
                   [&](const MdnsInterface& i) { return i.index == interfaceIndex; });
  if (found != interfaces.end()) {
    ipv4 = found->ipv4;
    ipv6 = found->ipv6;
  } else {
    // A packet whose interface the system did not name gets the registered addresses.
    if (registered.ipv4) ipv4.push_back(*registered.ipv4);
    if (registered.ipv6) ipv6.push_back(*registered.ipv6);
  }
  std::vector<DnsRecord> records;
  DnsRecord record;
  record.name = hostName;
  record.cacheFlush = true;
  record.ttl = kHostRecordTtl;
  if (type == kDnsTypeA || type == kDnsTypeAny) {
    record.type = kDnsTypeA;
    for (const Ipv4Bytes& address : ipv4) {
      record.data.assign(address.begin(), address.end());
      records.push_back(record);
    }
  }
  if (type == kDnsTypeAaaa || type == kDnsTypeAny) {
    record.type = kDnsTypeAaaa;
    for (const Ipv6Bytes& address : ipv6) {
      record.data.assign(address.begin(), address.end());
      records.push_back(record);
    }
  }
  return records;
}

std::vector<DnsRecord> MdnsResponder::UniqueRecords(std::uint32_t interfaceIndex) const {
  std::vector<DnsRecord> records = {SrvRecord(), TxtRecord()};
  for (DnsRecord& record : AddressRecords(interfaceIndex, kDnsTypeAny)) {
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::uint32_t> MdnsResponder::InterfaceIndexes() const {
  std::vector<std::uint32_t> indexes;
  for (const MdnsInterface& i : interfaces) indexes.push_back(i.index);
  return indexes;
}

bool MdnsResponder::IsOwnRecord(const DnsRecord& record) const {
  if (record.type == kDnsTypeA || record.type == kDnsTypeAaaa) {
    if (!SameDnsName(record.name, hostName)) return false;
    for (const DnsRecord& own : AddressRecords(0, record.type)) {
      if (own.data == record.data) return true;
    }
    for (const std::uint32_t index : InterfaceIndexes()) {
      for (const DnsRecord& own : AddressRecords(index, record.type)) {
        if (own.data == record.data) return true;
      }
    }
    return false;
  }
  for (const DnsRecord& own : {PtrRecord(), MetaPtrRecord(), SrvRecord(), TxtRecord()}) {
    if (SameRecord(own, record)) return true;
  }
  return false;
}

std::vector<DnsRecord> MdnsResponder::AnswersFor(const DnsQuestion& question,
                                                 std::uint32_t interfaceIndex) const {
  std::vector<DnsRecord> answers;
  if (question.qclass != kDnsClassIn && question.qclass != kClassAny) return answers;
  const bool any = question.type == kDnsTypeAny;
  if (SameDnsName(question.name, MetaServiceName()) && (any || question.type == kDnsTypePtr)) {
    answers.push_back(MetaPtrRecord());
  }
  if (SameDnsName(question.name, serviceType) && (any || question.type == kDnsTypePtr)) {
    answers.push_back(PtrRecord());
  }
  if (SameDnsName(question.name, instanceName)) {
    if (any || question.type == kDnsTypeSrv) answers.push_back(SrvRecord());
    if (any || question.type == kDnsTypeTxt) answers.push_back(TxtRecord());
  }
  if (SameDnsName(question.name, hostName)) {
    for (DnsRecord& record : AddressRecords(interfaceIndex, question.type)) {
      answers.push_back(std::move(record));
    }
  }
  return answers;
}

std::vector<DnsRecord> MdnsResponder::AdditionalsFor(const DnsRecord& answer,
                                                     std::uint32_t interfaceIndex) const {
  // RFC 6763 12 and RFC 6762 6.2: what the asker will want next.
  std::vector<DnsRecord> records;
  if (answer.type == kDnsTypePtr && SameDnsName(answer.target, instanceName)) {
    records = UniqueRecords(interfaceIndex);
  } else if (answer.type == kDnsTypeSrv) {
    records = AddressRecords(interfaceIndex, kDnsTypeAny);
  } else if (answer.type == kDnsTypeA) {
    records = AddressRecords(interfaceIndex, kDnsTypeAaaa);
  } else if (answer.type == kDnsTypeAaaa) {
    records = AddressRecords(interfaceIndex, kDnsTypeA);
  }
  return records;
}

bool MdnsResponder::LosesTieBreak(const DnsMessage& probe, const DnsName& name,
                                  std::uint32_t interfaceIndex) const {
  // RFC 6762 8.2: both sides sort their proposed records by class, type and raw data and
  // compare them; the lexicographically later set wins.
  using Key = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::uint8_t>>;
  std::vector<Key> theirs;
  bool allOwn = true;
  for (const DnsRecord& record : probe.authorities) {
    if (!SameDnsName(record.name, name)) continue;
    theirs.emplace_back(record.rclass, record.type, RecordDataBytes(record));
    allOwn = allOwn && IsOwnRecord(record);
  }
  // Our own probe, back through multicast loopback or over a second interface.
  if (theirs.empty() || allOwn) return false;
  std::vector<Key> ours;
  for (const DnsRecord& record : UniqueRecords(interfaceIndex)) {
    if (SameDnsName(record.name, name)) {
      ours.emplace_back(record.rclass, record.type, RecordDataBytes(record));
    }
  }
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  return ours < theirs;
}

void MdnsResponder::HandleQuery(const DnsMessage& query, const MdnsEndpoint& from, MdnsTime now,
                                MdnsOutbox& out) {
  if (state == State::kIdle) return;
  const std::uint32_t interfaceIndex = from.interfaceIndex;
  if (state == State::kProbing) {
    RestartProbingIfTieBreakLost(query, interfaceIndex, now);
    return;  // Names are not ours to answer for until probing has ended.
  }
  QueryReply reply = ReplyTo(query, interfaceIndex);
  if (reply.answers.empty()) return;
  if (from.port != kMdnsPort) {
    out.packets.push_back({interfaceIndex, from, LegacyReply(query, std::move(reply))});
    return;
  }
  // QU questions whose answers went out lately by multicast get them by unicast alone.
  if (reply.allUnicast && AllMulticastWithinQuarterTtl(reply.answers, interfaceIndex, now)) {
    out.packets.push_back({interfaceIndex, from, ResponseMessage(std::move(reply))});
    return;
  }
  // A probe is answered sooner: it may be about to take one of our names.
  const auto spacing = query.authorities.empty() ? MdnsClock::duration(kMulticastSpacing)
                                                 : MdnsClock::duration(kProbeDefenceSpacing);
  std::erase_if(reply.answers, [&](const DnsRecord& r) {
    return MulticastWithin(interfaceIndex, r, spacing, now);
  });
  if (reply.answers.empty()) return;
  MulticastOrDelay(interfaceIndex, std::move(reply), now, out);
}

void MdnsResponder::RestartProbingIfTieBreakLost(const DnsMessage& query,
                                                 std::uint32_t interfaceIndex, MdnsTime now) {
  for (const DnsName* name : {&instanceName, &hostName}) {
    if (!LosesTieBreak(query, *name, interfaceIndex)) continue;
    Log("Discovery",
        "mDNS simultaneous probe for " + DnsNameToText(*name) + " lost; probing again in 1 s");
    StartProbing(now + kLostTieBreakDelay);
    return;
  }
}

MdnsResponder::QueryReply MdnsResponder::ReplyTo(const DnsMessage& query,
                                                 std::uint32_t interfaceIndex) const {
  QueryReply reply;
  for (const DnsQuestion& question : query.questions) {
    std::vector<DnsRecord> matched = AnswersFor(question, interfaceIndex);
    if (!matched.empty() && !question.unicastResponse) reply.allUnicast = false;
    for (DnsRecord& record : matched) AddUnique(reply.answers, std::move(record));
  }
  std::erase_if(reply.answers, [&](const DnsRecord& r) { return KnownToAsker(query, r); });
  for (const DnsRecord& answer : reply.answers) {
    for (DnsRecord& record : AdditionalsFor(answer, interfaceIndex)) {
      const bool inAnswers = std::any_of(reply.answers.begin(), reply.answers.end(),
                                         [&](const DnsRecord& a) { return SameRecord(a, record); });
      if (!inAnswers && !KnownToAsker(query, record)) {
        AddUnique(reply.additionals, std::move(record));
      }
    }
  }
  return reply;
}

DnsMessage MdnsResponder::LegacyReply(const DnsMessage& query, QueryReply reply) {
  // A legacy resolver (RFC 6762 6.7): a plain unicast DNS answer to its own port, with its
  // id and question, short lifetimes and no cache-flush bits it would not understand.
  for (auto* section : {&reply.answers, &reply.additionals}) {
    for (DnsRecord& record : *section) {
      record.ttl = std::min(record.ttl, kLegacyTtl);
      record.cacheFlush = false;
    }
  }
  DnsMessage message = ResponseMessage(std::move(reply));
  message.id = query.id;
  message.questions = query.questions;
  return message;
}

DnsMessage MdnsResponder::ResponseMessage(QueryReply reply) {
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  message.answers = std::move(reply.answers);
  message.additionals = std::move(reply.additionals);
  return message;
}

bool MdnsResponder::MulticastWithin(std::uint32_t interfaceIndex, const DnsRecord& record,
                                    MdnsClock::duration span, MdnsTime now) const {
  const auto sent = lastMulticast.find(RecordKey(interfaceIndex, record));
  return sent != lastMulticast.end() && now - sent->second < span;
}

bool MdnsResponder::AllMulticastWithinQuarterTtl(const std::vector<DnsRecord>& records,
                                                 std::uint32_t interfaceIndex, MdnsTime now) const {
  return std::all_of(records.begin(), records.end(), [&](const DnsRecord& r) {
    return MulticastWithin(interfaceIndex, r, seconds(r.ttl) / 4, now);
  });
}

void MdnsResponder::MulticastOrDelay(std::uint32_t interfaceIndex, QueryReply reply, MdnsTime now,
                                     MdnsOutbox& out) {
  const bool shared = std::any_of(reply.answers.begin(), reply.answers.end(),
                                  [](const DnsRecord& r) { return !r.cacheFlush; });
  if (!shared) {
    Multicast(interfaceIndex, std::move(reply.answers), std::move(reply.additionals), now, out);
    return;
  }
  const MdnsTime sendAt = now + milliseconds(kSharedDelayMinMs + random(kSharedDelaySpreadMs));
  auto waiting = std::find_if(pending.begin(), pending.end(), [&](const PendingAnswer& p) {
    return p.interfaceIndex == interfaceIndex;
  });
  if (waiting == pending.end()) {
    pending.push_back({sendAt, interfaceIndex, {}, {}});
    waiting = pending.end() - 1;
  }
  for (DnsRecord& record : reply.answers) AddUnique(waiting->answers, std::move(record));
  for (DnsRecord& record : reply.additionals) AddUnique(waiting->additionals, std::move(record));
}

void MdnsResponder::HandleResponse(const DnsMessage& response, MdnsTime now) {
  if (state == State::kIdle) return;
  bool instanceConflict = false;
  bool hostConflict = false;
  for (const auto* section : {&response.answers, &response.additionals}) {
    for (const DnsRecord& record : *section) {
      const bool instance = SameDnsName(record.name, instanceName);
      const bool host = SameDnsName(record.name, hostName);
      if ((!instance && !host) || record.ttl == 0 || IsOwnRecord(record)) continue;
      if (state != State::kProbing) {
        // RFC 6762 9: once announced, only other data for one of our unique records is a
        // conflict; other types under our names are someone's shared records.
        const bool unique = instance ? (record.type == kDnsTypeSrv || record.type == kDnsTypeTxt)
                                     : (record.type == kDnsTypeA || record.type == kDnsTypeAaaa);
        if (!unique || !record.cacheFlush) continue;
      }
      instanceConflict = instanceConflict || instance;
      hostConflict = hostConflict || host;
    }
  }
  if (instanceConflict || hostConflict) Conflict(instanceConflict, hostConflict, now);
}

void MdnsResponder::Conflict(bool instanceConflict, bool hostConflict, MdnsTime now) {
  std::erase_if(recentConflicts, [&](MdnsTime t) { return now - t > kConflictWindow; });
  recentConflicts.push_back(now);
  const MdnsTime start = recentConflicts.size() >= kConflictBurst ? now + kConflictBackOff : now;
  if (state != State::kProbing) {
    // Probing again settles whether the other claim is real; a real one answers the probe.
    Log("Discovery", "mDNS conflicting records for " + DnsNameToText(instanceName) +
                         "; probing the names again");
    StartProbing(start);
    return;
  }
  if (instanceConflict) {
    instanceName.front() = baseLabel + " (" + std::to_string(++instanceNumber) + ")";
  }
  if (hostConflict) {
    hostName.front() = baseHostLabel + "-" + std::to_string(++hostNumber);
  }
  Log("Discovery", "mDNS name in use; probing for service=" + DnsNameToText(instanceName) +
                       " host=" + DnsNameToText(hostName));
  StartProbing(start);
}

void MdnsResponder::SendProbe(MdnsOutbox& out) {
  for (const std::uint32_t index : InterfaceIndexes()) {
    DnsMessage probe;
    // RFC 6762 8.1: the first probe asks for unicast answers, which spares the link.
    probe.questions.push_back({instanceName, kDnsTypeAny, kDnsClassIn, probesSent == 0});
    probe.questions.push_back({hostName, kDnsTypeAny, kDnsClassIn, probesSent == 0});
    probe.authorities = UniqueRecords(index);
    out.packets.push_back({index, std::nullopt, std::move(probe)});
  }
}

void MdnsResponder::SendAnnouncement(std::uint32_t ttlOverride, bool goodbye, MdnsTime now,
                                     MdnsOutbox& out) {
  for (const std::uint32_t index : InterfaceIndexes()) {
    std::vector<DnsRecord> records = {PtrRecord()};
    for (DnsRecord& record : UniqueRecords(index)) records.push_back(std::move(record));
    if (goodbye) {
      for (DnsRecord& record : records) record.ttl = ttlOverride;
    }
    Multicast(index, std::move(records), {}, now, out);
  }
}

void MdnsResponder::Multicast(std::uint32_t interfaceIndex, std::vector<DnsRecord> answers,
                              std::vector<DnsRecord> additionals, MdnsTime now, MdnsOutbox& out) {
  for (const DnsRecord& record : answers) lastMulticast[RecordKey(interfaceIndex, record)] = now;
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  message.answers = std::move(answers);
  message.additionals = std::move(additionals);
  out.packets.push_back({interfaceIndex, std::nullopt, std::move(message)});
}

void MdnsResponder::Poll(MdnsTime now, MdnsOutbox& out) {
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->sendAt > now) {
      ++it;
      continue;
    }
    if (state == State::kAnnounced || state == State::kAnnouncing) {
      Multicast(it->interfaceIndex, std::move(it->answers), std::move(it->additionals), now, out);
    }
    it = pending.erase(it);
  }
  if (state == State::kProbing && now >= nextAction) {
    if (probesSent < kProbeCount) {
      SendProbe(out);
      ++probesSent;
      nextAction = now + kProbeInterval;
      return;
    }
    state = State::kAnnouncing;
    announcementsSent = 0;
    if (!outcomeReported) {
      outcomeReported = true;
      out.events.push_back(
          {MdnsEvent::Kind::kRegister, 0, kDnsSdSuccess, PublishedInstance(), {}, {}});
    }
  }
  if (state == State::kAnnouncing && now >= nextAction) {
    SendAnnouncement(0, false, now, out);
    ++announcementsSent;
    nextAction = now + kAnnouncementInterval;
    if (announcementsSent >= kAnnouncementCount) state = State::kAnnounced;
  }
}

std::optional<MdnsTime> MdnsResponder::NextWake() const {
  std::optional<MdnsTime> next;
  if (state == State::kProbing || state == State::kAnnouncing) next = nextAction;
  for (const PendingAnswer& answer : pending) {
    if (!next || answer.sendAt < *next) next = answer.sendAt;
  }
  return next;
}

}  // namespace Quillbay::Network
