#pragma once
// The clock rules of one session: how long each phase may take, when an active session
// counts as silent, and the bookkeeping of its heartbeat (the initiator pings every 2 s, the
// responder answers each accepted PING 2 s after its arrival). Pure: the worker passes the
// times in and does the sending and the closing (session_liveness.cpp). Every comparison is
// exact as written: a limit is overrun only once strictly more than it has passed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "components/sessions/peer_session.h"

namespace Quillbay::Components {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::nanoseconds kHelloDeadline = std::chrono::seconds(10);
// The user's confirmation and the peer's answer; a person has to read the code.
inline constexpr std::chrono::nanoseconds kPairingDeadline = std::chrono::seconds(120);
inline constexpr std::chrono::nanoseconds kStateHandshakeDeadline = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds kActivityLimit = std::chrono::seconds(5);
// How long a send on a session's connection waits on while the peer takes nothing. As long as
// the activity limit: a peer that takes nothing for that long is as dead as one that says
// nothing; one that is busy with a large item, or behind a Wi-Fi stall, takes data again well
// within it.
inline constexpr std::chrono::nanoseconds kSendStallLimit = kActivityLimit;
inline constexpr std::chrono::nanoseconds kPingInterval = std::chrono::seconds(2);
inline constexpr std::chrono::nanoseconds kPongDelay = std::chrono::seconds(2);
// A bound on what a flooding peer can make a session hold.
inline constexpr std::size_t kMaxPendingPongs = 8;

// The later of the session's and its connection's activity; the session's is raised to it.
SteadyTime RefreshActivity(PeerNetwork::Session& session, SteadyTime connectionActivity);

// The close reason of a session that overran its phase, or of an active one silent for more
// than the activity limit, at `now`; none while it is in time. May raise the session's
// activity (RefreshActivity).
std::optional<const char*> OverdueReason(PeerNetwork::Session& session, SteadyTime now,
                                         SteadyTime connectionActivity);

// The first time at which the tick has something to do for the session: the first instant past
// its phase deadline or, when active, past its activity limit (from the later of its own and
// its connection's activity, which only ever moves it on), a pinger's next PING, a responder's
// oldest PONG. The worker sleeps until the earliest of these over all sessions.
SteadyTime NextDue(const PeerNetwork::Session& session, SteadyTime connectionActivity);

// An active pinger's PING due at `now`: its id, outstanding from now on, with the next one
// scheduled 2 s on. None when not due or not a pinger.
std::optional<std::uint32_t> TakeDuePing(PeerNetwork::Session& session, SteadyTime now);
// An active responder's oldest pending PONG once it is due at `now`, removed; else none.
std::optional<std::uint32_t> TakeDuePong(PeerNetwork::Session& session, SteadyTime now);

// A "PONG" on the pinger: acknowledges `id` and every older outstanding id and raises the
// activity to `arrival`. Any outstanding id counts, however old: PINGs that waited behind a
// long item leave in one burst, and the peer answers the oldest of them. False, with nothing
// changed, on a responder or for an id never sent or already acknowledged.
bool AcceptPong(PeerNetwork::Session& session, std::uint32_t id, SteadyTime arrival);
// A "PING" on the responder: a newer id than any accepted, while fewer than 8 PONGs wait,
// queues its PONG for `arrival` + 2 s and raises the activity. False, with nothing changed,
// for anything else (a pinger, id 0, a repeat or older id, a full queue).
bool AcceptPing(PeerNetwork::Session& session, std::uint32_t id, SteadyTime arrival);

}  // namespace Quillbay::Components
