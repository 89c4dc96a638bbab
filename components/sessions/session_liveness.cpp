// The worker's side of the session deadlines and the heartbeat: the session step of every
// tick and the receipt of "PING" and "PONG"; the rules themselves are in session_heartbeat.h.
#include <utility>
#include <vector>

#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_heartbeat.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"

namespace Quillbay::Components {

void PeerNetwork::Impl::TickSessions(SteadyTime now) {
  workerOwner.Check(__func__);
  // Closes wait until the walk is over: a close takes its session out of the list.
  std::vector<std::pair<Connection, const char*>> overdue;
  for (Session& session : sessions) {
    // A closed connection's own notification closes its session.
    if (!session.connection->IsOpen()) continue;
    if (const auto reason = OverdueReason(session, now, session.connection->LastActivity())) {
      overdue.emplace_back(session.connection, *reason);
      continue;
    }
    if (const auto ping = TakeDuePing(session, now)) {
      SendHeartbeat(session, SessionPacketType::kPing, *ping);
    } else if (const auto pong = TakeDuePong(session, now)) {
      SendHeartbeat(session, SessionPacketType::kPong, *pong);
    }
  }
  for (const auto& [connection, reason] : overdue) {
    CloseSession(connection, reason, Network::kLogError);
  }
}

void PeerNetwork::Impl::HandleHeartbeat(Session& session, std::uint32_t type,
                                        const std::vector<std::uint8_t>& payload,
                                        SteadyTime arrival) {
  workerOwner.Check(__func__);
  if (arrival - RefreshActivity(session, session.connection->LastActivity()) > kActivityLimit) {
    CloseSession(session.connection, "heartbeat arrived after 5s deadline", Network::kLogError);
    return;
  }
  // Malformed, repeated and unexpected ones are dropped without a word and change nothing.
  const std::optional<std::uint32_t> id = ParseHeartbeatId(payload);
  if (!id) return;
  TraceHeartbeat(session.id, type, false, *id, arrival);
  if (type == SessionPacketType::kPong) {
    AcceptPong(session, *id, arrival);
  } else {
    AcceptPing(session, *id, arrival);
  }
}

void PeerNetwork::Impl::SendHeartbeat(Session& session, std::uint32_t type, std::uint32_t id) {
  workerOwner.Check(__func__);
  // Traced by the outbox once written: a PING that waits behind a large item is late, and
  // the trace shows when it left.
  SendSessionPacket(session, type, BuildHeartbeat(id));
}

void PeerNetwork::Impl::TraceHeartbeat(std::uint64_t session, std::uint32_t type, bool sent,
                                       std::uint32_t id, SteadyTime time) const {
  if (options.heartbeatTrace) options.heartbeatTrace({session, type, sent, id, time});
}

}  // namespace Quillbay::Components
