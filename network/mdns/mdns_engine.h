#pragma once
// Multicast DNS without sockets or threads: the responder and the querier behind one set
// of calls, fed with received bytes and the time, leaving packets to send and completions
// to report in its outbox. MdnsService drives it from its network thread; tests drive it
// directly with made-up time. Not thread-safe; its owner locks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/mdns/mdns_outbox.h"
#include "network/mdns/mdns_querier.h"
#include "network/mdns/mdns_responder.h"

namespace Quillbay::Network {

class MdnsEngine {
 public:
  // `defaultHostLabel` names this host (".local" is added) when a registration names none.
  MdnsEngine(MdnsRandom random, std::string defaultHostLabel, MdnsQuerierTimes times = {});

  void SetInterfaces(const std::vector<MdnsInterface>& interfaces, MdnsTime now);

  // Statuses as DnsSdService returns them; the outcomes follow in the outbox.
  std::uint32_t Register(const DnsSdInstance& instance, MdnsTime now);
  std::uint32_t DeRegister(MdnsTime now);
  std::uint32_t Browse(DnsSdRequestId id, const std::string& serviceType, MdnsTime now);
  // `fresh`: see MdnsQuerier::StartResolve.
  std::uint32_t Resolve(DnsSdRequestId id, const std::string& instanceName, MdnsTime now,
                        bool fresh = false);
  std::uint32_t QueryHost(DnsSdRequestId id, const std::string& hostName, MdnsTime now);
  bool Cancel(DnsSdRequestId id);
  // A browse report that never reached its receiver: the instance is reported again at its
  // next announcement.
  void ForgetBrowseInstance(DnsSdRequestId id, const std::string& instanceName);
  // Goodbyes for a registration, and every resolve and host query cancelled.
  void Shutdown(MdnsTime now);

  // A received datagram; anything that does not decode is dropped. Returns false for a
  // dropped datagram.
  bool HandlePacket(const std::uint8_t* data, std::size_t size, const MdnsEndpoint& from,
                    MdnsTime now);
  void Poll(MdnsTime now);
  std::optional<MdnsTime> NextWake() const;

  MdnsOutbox TakeOutbox();

  const MdnsResponder& Responder() const { return responder; }
  const MdnsQuerier& Querier() const { return querier; }

 private:
  std::string defaultHostLabel;
  MdnsResponder responder;
  MdnsQuerier querier;
  MdnsOutbox outbox;
};

}  // namespace Quillbay::Network
