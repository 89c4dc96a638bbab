#include "network/probe/probe_server.h"

#include <vector>

#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"

namespace Quillbay::Network {
namespace {

constexpr std::uint8_t kTlsHandshakeRecord = 0x16;
// The high byte of a probe frame's length, which is always below 16 MiB.
constexpr std::uint8_t kProbeFrameFirstByte = 0x00;

bool DecodeRawPayload(const Packet& packet, ProbeMessage& message) {
  const auto* raw = dynamic_cast<const RawPacket*>(&packet);
  return raw != nullptr && DecodeProbeMessage(raw->Payload(), message);
}

}  // namespace

ProbeSniffResult ServeProbeOrTls(SocketHandle socket, const std::string& discoveryInstanceId,
                                 double seconds) {
  if (!SetProbeSocketTimeouts(socket, seconds)) return ProbeSniffResult::Rejected;
  char first = 0;
  if (recv(socket, &first, 1, MSG_PEEK) != 1) return ProbeSniffResult::Rejected;
  const auto firstByte = static_cast<std::uint8_t>(first);
  if (firstByte == kTlsHandshakeRecord) return ProbeSniffResult::Tls;
  if (firstByte != kProbeFrameFirstByte || discoveryInstanceId.empty()) {
    return ProbeSniffResult::Rejected;
  }
  ProbeMessage request;
  if (!ReadProbeFrame(socket, kProbeRequestType, request)) return ProbeSniffResult::Rejected;
  // A probe meant for another instance gets no answer: the prober must not take this
  // address for the device it looks for.
  if (request.instanceId != discoveryInstanceId) return ProbeSniffResult::Rejected;
  const std::vector<std::uint8_t> response =
      EncodeProbeFrame(kProbeResponseType, request.id, discoveryInstanceId);
  if (response.empty() || !SendProbeBytes(socket, response)) return ProbeSniffResult::Rejected;
  return ProbeSniffResult::ProbeAnswered;
}

ConnectionProbeDecision DecideConnectionProbe(const Packet& packet,
                                              const std::string& localInstanceId) {
  ConnectionProbeDecision decision;
  switch (packet.Type()) {
    case kLegacyPingType:
      decision.parsed = DecodeRawPayload(packet, decision.message);
      if (decision.parsed) {
        decision.action = ConnectionProbeAction::kEchoLegacyPing;
        decision.reply.emplace(
            kLegacyPingType,
            std::vector<std::uint8_t>(static_cast<const RawPacket&>(packet).Payload()));
      } else {
        decision.action = ConnectionProbeAction::kIgnoreMalformedPing;
      }
      break;
    case kProbeRequestType:
      decision.parsed = DecodeRawPayload(packet, decision.message);
      if (decision.parsed && !localInstanceId.empty() &&
          decision.message.instanceId == localInstanceId) {
        decision.action = ConnectionProbeAction::kAnswerRequest;
        decision.reply.emplace(kProbeResponseType,
                               EncodeProbeMessage(decision.message.id, localInstanceId));
      } else {
        decision.action = ConnectionProbeAction::kIgnoreRequest;
      }
      break;
    case kProbeResponseType:
      decision.action = ConnectionProbeAction::kDropResponse;
      break;
    default:
      break;
  }
  return decision;
}

}  // namespace Quillbay::Network
