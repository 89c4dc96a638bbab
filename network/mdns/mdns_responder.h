#pragma once
// The publishing half of multicast DNS for one DNS-SD service instance (RFC 6762 8-10,
// RFC 6763): probing for the instance and host names, renaming on conflict, announcing,
// answering queries (with the addresses of the interface a query came in on), known-answer
// suppression, unicast answers to QU and legacy queries, and goodbyes. Time and randomness
// are passed in; the packets go to an MdnsOutbox. Not thread-safe; its owner locks.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_service.h"
#include "network/mdns/dns_message.h"
#include "network/mdns/mdns_cache.h"
#include "network/mdns/mdns_interfaces.h"
#include "network/mdns/mdns_outbox.h"

namespace Quillbay::Network {

// Returns a value uniformly drawn from [0, bound).
using MdnsRandom = std::function<std::uint32_t(std::uint32_t bound)>;

class MdnsResponder {
 public:
  enum class State { kIdle, kProbing, kAnnouncing, kAnnounced };

  explicit MdnsResponder(MdnsRandom random) : random(std::move(random)) {}

  // The interfaces to announce on and their addresses. A change of addresses while
  // announced announces again.
  void SetInterfaces(std::vector<MdnsInterface> interfaces, MdnsTime now);

  // Starts probing for `instance`; its host name (or `defaultHostLabel` + ".local" when it
  // has none) is published with the addresses of each interface. kDnsRequestPending, or
  // kDnsSdInvalidParameter for a name that is not "label._service._tcp|_udp.domain", an
  // unusable host name or TXT, or a registration already in place. The outcome follows as
  // a kRegister event with the names finally used.
  std::uint32_t Register(const DnsSdInstance& instance, const std::string& defaultHostLabel,
                         MdnsTime now);
  // Sends goodbyes for what was announced and reports the withdrawal.
  std::uint32_t DeRegister(MdnsTime now, MdnsOutbox& out);

  void HandleQuery(const DnsMessage& query, const MdnsEndpoint& from, MdnsTime now,
                   MdnsOutbox& out);
  void HandleResponse(const DnsMessage& response, MdnsTime now);
  void Poll(MdnsTime now, MdnsOutbox& out);
  std::optional<MdnsTime> NextWake() const;

  State CurrentState() const { return state; }
  const DnsName& InstanceName() const { return instanceName; }
  const DnsName& HostName() const { return hostName; }

 private:
  struct PendingAnswer {
    MdnsTime sendAt{};
    std::uint32_t interfaceIndex = 0;
    std::vector<DnsRecord> answers;
    std::vector<DnsRecord> additionals;
  };
  // What a query gets: the records it asks for and what the asker will want next, less
  // what it says it holds.
  struct QueryReply {
    std::vector<DnsRecord> answers;
    std::vector<DnsRecord> additionals;
    bool allUnicast = true;  // Every question that found an answer asked for a unicast one.
  };

  DnsRecord PtrRecord() const;
  DnsRecord MetaPtrRecord() const;
  DnsRecord SrvRecord() const;
  DnsRecord TxtRecord() const;
  std::vector<DnsRecord> AddressRecords(std::uint32_t interfaceIndex, std::uint16_t type) const;
  std::vector<DnsRecord> UniqueRecords(std::uint32_t interfaceIndex) const;
  std::vector<DnsRecord> AnswersFor(const DnsQuestion& question,
                                    std::uint32_t interfaceIndex) const;
  std::vector<DnsRecord> AdditionalsFor(const DnsRecord& answer,
                                        std::uint32_t interfaceIndex) const;
  bool IsOwnRecord(const DnsRecord& record) const;
  bool LosesTieBreak(const DnsMessage& probe, const DnsName& name,
                     std::uint32_t interfaceIndex) const;
  std::vector<std::uint32_t> InterfaceIndexes() const;

  // The steps of HandleQuery.
  void RestartProbingIfTieBreakLost(const DnsMessage& query, std::uint32_t interfaceIndex,
                                    MdnsTime now);
  QueryReply ReplyTo(const DnsMessage& query, std::uint32_t interfaceIndex) const;
  static DnsMessage LegacyReply(const DnsMessage& query, QueryReply reply);
  static DnsMessage ResponseMessage(QueryReply reply);
  bool MulticastWithin(std::uint32_t interfaceIndex, const DnsRecord& record,
                       MdnsClock::duration span, MdnsTime now) const;
  bool AllMulticastWithinQuarterTtl(const std::vector<DnsRecord>& records,
                                    std::uint32_t interfaceIndex, MdnsTime now) const;
  // Unique answers go out at once; a reply with a shared one joins the interface's pending
  // answer, sent after a random delay.
  void MulticastOrDelay(std::uint32_t interfaceIndex, QueryReply reply, MdnsTime now,
                        MdnsOutbox& out);

  void StartProbing(MdnsTime at);
  void Conflict(bool instanceConflict, bool hostConflict, MdnsTime now);
  void SendProbe(MdnsOutbox& out);
  void SendAnnouncement(std::uint32_t ttlOverride, bool goodbye, MdnsTime now, MdnsOutbox& out);
  void Multicast(std::uint32_t interfaceIndex, std::vector<DnsRecord> answers,
                 std::vector<DnsRecord> additionals, MdnsTime now, MdnsOutbox& out);
  DnsSdInstance PublishedInstance() const;

  MdnsRandom random;
  std::vector<MdnsInterface> interfaces;
  State state = State::kIdle;
  DnsSdInstance registered;  // As given to Register.
  std::vector<std::string> txtStrings;
  DnsName serviceType;
  std::string baseLabel;      // Instance label before any renaming.
  std::string baseHostLabel;  // First host label before any renaming.
  DnsName hostDomain;         // The host name after its first label.
  int instanceNumber = 1;     // Renaming suffix: "label (2)", "host-2".
  int hostNumber = 1;
  DnsName instanceName;
  DnsName hostName;
  int probesSent = 0;
  int announcementsSent = 0;
  bool outcomeReported = false;
  MdnsTime nextAction{};
  std::vector<MdnsTime> recentConflicts;
  std::map<std::string, MdnsTime> lastMulticast;  // Interface and record -> when last sent.
  std::vector<PendingAnswer> pending;
};

}  // namespace Quillbay::Network
