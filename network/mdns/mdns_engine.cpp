#include "network/mdns/mdns_engine.h"

namespace Quillbay::Network {

MdnsEngine::MdnsEngine(MdnsRandom random, std::string defaultHostLabel, MdnsQuerierTimes times)
    : defaultHostLabel(std::move(defaultHostLabel)), responder(random), querier(random, times) {}

void MdnsEngine::SetInterfaces(const std::vector<MdnsInterface>& interfaces, MdnsTime now) {
  responder.SetInterfaces(interfaces, now);
  querier.SetInterfaces(interfaces);
}

std::uint32_t MdnsEngine::Register(const DnsSdInstance& instance, MdnsTime now) {
  return responder.Register(instance, defaultHostLabel, now);
}

std::uint32_t MdnsEngine::DeRegister(MdnsTime now) { return responder.DeRegister(now, outbox); }

std::uint32_t MdnsEngine::Browse(DnsSdRequestId id, const std::string& serviceType, MdnsTime now) {
  const auto name = DnsNameFromText(serviceType);
  if (!name || id == 0) return kDnsSdInvalidParameter;
  querier.StartBrowse(id, *name, now, outbox);
  return kDnsRequestPending;
}

std::uint32_t MdnsEngine::Resolve(DnsSdRequestId id, const std::string& instanceName, MdnsTime now,
                                  bool fresh) {
  const auto name = DnsNameFromText(instanceName);
  if (!name || id == 0) return kDnsSdInvalidParameter;
  querier.StartResolve(id, *name, now, outbox, fresh);
  return kDnsRequestPending;
}

std::uint32_t MdnsEngine::QueryHost(DnsSdRequestId id, const std::string& hostName, MdnsTime now) {
  const auto name = DnsNameFromText(hostName);
  if (!name || id == 0) return kDnsSdInvalidParameter;
  querier.StartHostQuery(id, *name, now, outbox);
  return kDnsRequestPending;
}

bool MdnsEngine::Cancel(DnsSdRequestId id) { return querier.Cancel(id, outbox); }

void MdnsEngine::ForgetBrowseInstance(DnsSdRequestId id, const std::string& instanceName) {
  querier.ForgetBrowseInstance(id, instanceName);
}

void MdnsEngine::Shutdown(MdnsTime now) {
  if (responder.CurrentState() != MdnsResponder::State::kIdle) responder.DeRegister(now, outbox);
  querier.CancelAll(outbox);
}

bool MdnsEngine::HandlePacket(const std::uint8_t* data, std::size_t size, const MdnsEndpoint& from,
                              MdnsTime now) {
  const std::optional<DnsMessage> message = DecodeDnsMessage(data, size);
  // RFC 6762 18: only standard queries and responses; other opcodes are ignored.
  if (!message || (message->flags & 0x7800) != 0) return false;
  if (message->IsResponse()) {
    // RFC 6762 6: responses from another port are not multicast DNS and are ignored.
    if (from.port != kMdnsPort) return false;
    responder.HandleResponse(*message, now);
    querier.HandleResponse(*message, from, now, outbox);
  } else {
    responder.HandleQuery(*message, from, now, outbox);
  }
  return true;
}

void MdnsEngine::Poll(MdnsTime now) {
  responder.Poll(now, outbox);
  querier.Poll(now, outbox);
}

std::optional<MdnsTime> MdnsEngine::NextWake() const {
  const std::optional<MdnsTime> a = responder.NextWake();
  const std::optional<MdnsTime> b = querier.NextWake();
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

MdnsOutbox MdnsEngine::TakeOutbox() {
  MdnsOutbox taken = std::move(outbox);
  outbox = {};
  return taken;
}

}  // namespace Quillbay::Network
