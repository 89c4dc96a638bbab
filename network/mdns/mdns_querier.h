#pragma once
// The asking half of multicast DNS (RFC 6762 5, 7, 10; RFC 6763 4-6): continuous browses
// with back-off and known-answer lists, resolves of one instance to its SRV, TXT and host
// addresses, host address queries, all fed from one record cache with TTL expiry. Time is
// passed in; packets and completions go to an MdnsOutbox. Not thread-safe; its owner locks.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "network/mdns/dns_message.h"
#include "network/mdns/mdns_cache.h"
#include "network/mdns/mdns_interfaces.h"
#include "network/mdns/mdns_outbox.h"
#include "network/mdns/mdns_responder.h"

namespace Quillbay::Network {

struct MdnsQuerierTimes {
  MdnsClock::duration resolveTimeout = std::chrono::seconds(5);
  // After SRV and TXT have come, how long a resolve waits for an address of the host.
  MdnsClock::duration addressGrace = std::chrono::seconds(1);
  MdnsClock::duration hostQueryTimeout = std::chrono::seconds(1);
  // After the first address, how long a host query gathers further ones.
  MdnsClock::duration hostQueryGather = std::chrono::milliseconds(150);
};

class MdnsQuerier {
 public:
  MdnsQuerier(MdnsRandom random, MdnsQuerierTimes times = {})
      : random(std::move(random)), times(times) {}

  void SetInterfaces(std::vector<MdnsInterface> updated) { interfaces = std::move(updated); }

  // Each start reports through kBrowse, kResolve or kHostQuery events with its id.
  void StartBrowse(DnsSdRequestId id, const DnsName& serviceType, MdnsTime now, MdnsOutbox& out);
  // A fresh resolve takes no SRV or TXT record received before it started: it asks the link
  // without known answers, so that a peer whose announcement was missed answers with what it
  // announces now.
  void StartResolve(DnsSdRequestId id, const DnsName& instanceName, MdnsTime now, MdnsOutbox& out,
                    bool fresh = false);
  void StartHostQuery(DnsSdRequestId id, const DnsName& hostName, MdnsTime now, MdnsOutbox& out);
  // Ends a request: a resolve or host query completes with kDnsSdCancelled. False for an
  // unknown id.
  bool Cancel(DnsSdRequestId id, MdnsOutbox& out);
  // Ends every request as Cancel does.
  void CancelAll(MdnsOutbox& out);
  // Forgets that `instanceName` was reported to browse `id`, so that its next announcement
  // reports it anew: for a report its receiver never got. False for an unknown browse.
  bool ForgetBrowseInstance(DnsSdRequestId id, const std::string& instanceName);

  void HandleResponse(const DnsMessage& response, const MdnsEndpoint& from, MdnsTime now,
                      MdnsOutbox& out);
  void Poll(MdnsTime now, MdnsOutbox& out);
  std::optional<MdnsTime> NextWake() const;

  const MdnsCache& Cache() const { return cache; }

 private:
  struct Browse {
    DnsSdRequestId id = 0;
    DnsName serviceType;
    MdnsTime nextQuery{};
    MdnsClock::duration interval{};
    std::map<std::string, std::string> present;  // Key -> text of each instance reported present.
  };
  struct Resolve {
    DnsSdRequestId id = 0;
    DnsName instanceName;
    MdnsTime deadline{};
    MdnsTime nextQuery{};
    MdnsClock::duration interval{};
    std::optional<MdnsTime> recordsSince;  // When SRV and TXT were first both known.
    bool askedForAddresses = false;
    // A fresh resolve's start: SRV and TXT records received before it do not count.
    std::optional<MdnsTime> freshSince;
  };
  struct HostQuery {
    DnsSdRequestId id = 0;
    DnsName hostName;
    MdnsTime deadline{};
    std::optional<MdnsTime> answeredAt;
  };

  // What a step did to the cache that browses may have to report: PTR records added,
  // refreshed, withdrawn or expired; instances whose SRV or TXT data is new to the cache
  // (replaced, or back after the old record expired); hosts whose addresses were replaced;
  // service types whose PTR records a cache-flush record retired.
  struct BrowseTouch {
    std::vector<DnsRecord> pointers;
    std::set<std::string> changedInstances;  // DnsNameKey of each.
    std::set<std::string> changedHosts;      // DnsNameKey of each.
    std::set<std::string> flushedTypes;      // DnsNameKey of each.
  };

  void QueryBrowse(Browse& browse, MdnsTime now, MdnsOutbox& out);
  // Adds to `touch` the reported instances whose SRV record names a host of `touch`.
  void NoteInstancesOfChangedHosts(BrowseTouch& touch) const;
  // A resolve that got no answer: the browses forget the instance, so that its next
  // announcement reports it anew (its receiver drops a device it cannot resolve).
  void ForgetUnresolved(const DnsName& instanceName);
  // Reports the instances of `touch` whose presence differs from what each browse reported,
  // without looking at the rest of the cache.
  void UpdateBrowses(const BrowseTouch& touch, MdnsOutbox& out);
  // A live PTR record that the cache dropped to keep within its bounds was not withdrawn by
  // anyone: its instance is forgotten, not reported gone, and reported again when it is next
  // announced.
  void ForgetEvicted(const std::vector<MdnsCacheEntry>& evicted);
  bool TryCompleteResolve(Resolve& resolve, MdnsTime now, MdnsOutbox& out);
  void QueryResolve(const Resolve& resolve, MdnsTime now, MdnsOutbox& out);
  std::vector<std::string> HostAddresses(const DnsName& hostName) const;
  // With `knownAnswers` false the questions carry none, so that every holder answers.
  void Send(std::vector<DnsQuestion> questions, MdnsTime now, MdnsOutbox& out,
            bool knownAnswers = true);

  MdnsRandom random;
  MdnsQuerierTimes times;
  std::vector<MdnsInterface> interfaces;
  MdnsCache cache;
  std::vector<Browse> browses;
  std::vector<Resolve> resolves;
  std::vector<HostQuery> hostQueries;
};

}  // namespace Quillbay::Network
