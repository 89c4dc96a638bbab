#pragma once
// The answering side of the reachability probe.
//
// On the peer port, `ServeProbeOrTls` sorts a freshly accepted socket by its first byte: a
// TLS record (0x16) is left unread for the TLS handshake, a zero byte starts one "BDPQ" frame
// that is answered with one "BDPR" frame, anything else is refused. On an established
// connection, `DecideConnectionProbe` says what to do with a probe or legacy ping frame.
// Both are stateless, write no log lines and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "network/framing/packet.h"
#include "network/probe/probe_message.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

enum class ProbeSniffResult {
  Tls = 0,            // First byte 0x16; nothing consumed. The socket keeps the probe time-outs
                      // until the connection sets its own.
  ProbeAnswered = 1,  // A request for this instance was read and answered.
  Rejected = 2,       // Silence, close or error, another first byte, a bad or foreign request.
};

// Waits at most `seconds` (clamped as SetProbeSocketTimeouts does) for each socket step.
// Never closes the socket: the caller closes it for every result but Tls. A request is
// answered only when `discoveryInstanceId` is not empty and the request names it exactly.
ProbeSniffResult ServeProbeOrTls(SocketHandle socket, const std::string& discoveryInstanceId,
                                 double seconds);

// Probe frames that reach an established connection are answered or dropped there, never
// passed to the session layer.
enum class ConnectionProbeAction {
  kNotProbe,             // Any other type: the packet goes on to the listener.
  kEchoLegacyPing,       // Type 3 carrying a well-formed probe message: send `reply`, the
                         // same frame unchanged, whatever instance it names.
  kIgnoreMalformedPing,  // Type 3 otherwise: drop it.
  kAnswerRequest,        // "BDPQ" naming the local instance: send `reply`, the "BDPR".
  kIgnoreRequest,        // "BDPQ" malformed, for another instance, or no local id: drop it.
  kDropResponse,         // "BDPR": nobody on a connection waits for one; drop it.
};

struct ConnectionProbeDecision {
  ConnectionProbeAction action = ConnectionProbeAction::kNotProbe;
  bool parsed = false;             // The payload decoded as a probe message (for the log).
  ProbeMessage message;            // The decoded message when parsed.
  std::optional<RawPacket> reply;  // The frame to send back, for the two answering actions.
};

ConnectionProbeDecision DecideConnectionProbe(const Packet& packet,
                                              const std::string& localInstanceId);

}  // namespace Quillbay::Network
