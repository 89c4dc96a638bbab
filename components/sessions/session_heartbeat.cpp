/*
 * Turns times passed in by the caller into decisions about one session, whose fields are the only
 * state. The tick asks OverdueReason first, then takes an id to send from TakeDuePing or
 * TakeDuePong; NextDue tells when to ask again. AcceptPing and AcceptPong update the same fields
 * from received packets.
 */
#include "components/sessions/session_heartbeat.h"

#include <algorithm>

namespace Quillbay::Components {

SteadyTime RefreshActivity(PeerNetwork::Session& session, SteadyTime connectionActivity) {
  session.lastActivity = std::max(session.lastActivity, connectionActivity);
  return session.lastActivity;
}

std::optional<const char*> OverdueReason(PeerNetwork::Session& session, SteadyTime now,
                                         SteadyTime connectionActivity) {
  const auto overrun = [&](std::chrono::nanoseconds limit) {
    return now - session.phaseStart > limit;
  };
  switch (session.phase) {
    case SessionPhase::kAwaitingHello:
      if (overrun(kHelloDeadline)) return "Device Hello timeout";
      break;
    case SessionPhase::kPairing:
      if (overrun(kPairingDeadline)) return "Pairing timeout";
      break;
    case SessionPhase::kPaired:
      if (overrun(kStateHandshakeDeadline)) return "State handshake timeout";
      break;
    case SessionPhase::kActive:
      if (now - RefreshActivity(session, connectionActivity) > kActivityLimit) {
        // Named for what the silent side failed to send.
        return session.initiator ? "PONG/data activity timeout > 5s"
                                 : "PING/data activity timeout > 5s";
      }
      break;
  }
  return std::nullopt;
}

// Has to match OverdueReason: waking at exactly phaseStart + 10 s would find the Hello not yet
// overdue, with nothing to do.
SteadyTime NextDue(const PeerNetwork::Session& session, SteadyTime connectionActivity) {
  // A limit is overrun one clock step after it has passed exactly.
  constexpr SteadyTime::duration kPast(1);
  switch (session.phase) {
    case SessionPhase::kAwaitingHello:
      return session.phaseStart + kHelloDeadline + kPast;
    case SessionPhase::kPairing:
      return session.phaseStart + kPairingDeadline + kPast;
    case SessionPhase::kPaired:
      return session.phaseStart + kStateHandshakeDeadline + kPast;
    case SessionPhase::kActive:
      break;
  }
  // The session is const, so the later activity is used but not stored. With activities at 10 s
  // and 12 s the limit falls just past 17 s; a PING due at 13 s comes first.
  SteadyTime due = std::max(session.lastActivity, connectionActivity) + kActivityLimit + kPast;
  if (session.pinger) {
    due = std::min(due, session.nextPingAt);
  } else if (!session.pendingPongs.empty()) {
    due = std::min(due, session.pendingPongs.front().dueAt);
  }
  return due;
}

std::optional<std::uint32_t> TakeDuePing(PeerNetwork::Session& session, SteadyTime now) {
  if (!session.Active() || !session.pinger || now < session.nextPingAt) return std::nullopt;
  const std::uint32_t id = session.nextPingId++;
  // Counted from now, not from the planned time: a PING planned for 4.0 s but taken at 4.3 s puts
  // the next at 6.3 s, so a late tick causes no burst.
  session.nextPingAt = now + kPingInterval;
  return id;
}

std::optional<std::uint32_t> TakeDuePong(PeerNetwork::Session& session, SteadyTime now) {
  if (!session.Active() || session.pinger || session.pendingPongs.empty() ||
      session.pendingPongs.front().dueAt > now) {
    return std::nullopt;
  }
  const std::uint32_t id = session.pendingPongs.front().id;
  session.pendingPongs.pop_front();
  return id;
}

bool AcceptPong(PeerNetwork::Session& session, std::uint32_t id, SteadyTime arrival) {
  // With 3 answered and 7 next, 4 to 6 pass, and accepting 5 shuts out 4. Id 0 fails because
  // answeredPingId starts at 0.
  if (!session.pinger || id <= session.answeredPingId || id >= session.nextPingId) return false;
  // A PONG also answers for every PING before it.
  session.answeredPingId = id;
  session.lastActivity = std::max(session.lastActivity, arrival);
  return true;
}

bool AcceptPing(PeerNetwork::Session& session, std::uint32_t id, SteadyTime arrival) {
  // Gaps are allowed: after 4, id 7 passes and then 5 and 6 do not. A full queue leaves
  // lastAcceptedPingId alone.
  if (session.pinger || id == 0 || id <= session.lastAcceptedPingId ||
      session.pendingPongs.size() >= kMaxPendingPongs) {
    return false;
  }
  session.lastAcceptedPingId = id;
  session.lastActivity = std::max(session.lastActivity, arrival);
  session.pendingPongs.push_back({id, arrival + kPongDelay});
  return true;
}

}  // namespace Quillbay::Components
