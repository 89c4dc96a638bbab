#pragma once
// One TLS connection between two peers as the session worker sees it: who the peer is, how
// far the session has come (Hello, pairing, state handshake, active), the frames it still has
// to send, and the heartbeat state of an active session. Lives by value in the Impl's session
// list and is touched by the worker alone (its outbox has a thread of its own).

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "components/peers/peer_device.h"
#include "components/sessions/peer_network.h"
#include "components/sessions/session_outbox.h"
#include "components/stores/device_key.h"
#include "network/tcp/tcp_connection.h"

namespace Quillbay::Components {

// How far a session has come; each phase has its own deadline and its own packets.
enum class SessionPhase {
  kAwaitingHello,  // Registered, this side's Hello sent.
  kPairing,        // The peer's Hello came; both sides decide.
  kPaired,         // Both accepted and the pairing was saved; the state handshake runs.
  kActive,         // The state handshake finished: items, file control and the heartbeat.
};

struct PeerNetwork::Session {
  struct PendingPong {
    std::uint32_t id = 0;
    std::chrono::steady_clock::time_point dueAt;
  };

  // A session is found by the identity of this pointer.
  std::shared_ptr<Network::TcpConnection> connection;
  // Set at registration; the peer's Hello replaces the id and name.
  PeerDevice device;
  std::uint64_t id = 0;    // Counts up from 1; never reused while the Impl lives.
  bool initiator = false;  // This side opened the connection.
  SessionPhase phase = SessionPhase::kAwaitingHello;
  bool localAccepted = false;   // A trusted key, or the user's yes.
  bool remoteAccepted = false;  // The peer sent "PAIR" accept.
  bool newPairing = false;      // The store did not trust the key before.
  // At activation: the device had an active session with this network before, which ended.
  bool returning = false;
  bool newestOffered = false;  // The newest item was queued to it for being behind.
  DeviceKey peerKey{};         // From the TLS session at registration; never all zero.
  std::chrono::steady_clock::time_point registeredAt;
  // Registration, the Hello and the end of pairing each start a phase again.
  std::chrono::steady_clock::time_point phaseStart;

  // Heartbeat of an active session; the initiator pings.
  bool pinger = false;
  std::chrono::steady_clock::time_point lastActivity;
  std::chrono::steady_clock::time_point nextPingAt;
  std::uint32_t nextPingId = 1;
  // The pinger's newest PING id that a PONG answered (0: none). Every id after it and before
  // nextPingId is outstanding, however old: ids only count up, so none need be kept.
  std::uint32_t answeredPingId = 0;
  std::uint32_t lastAcceptedPingId = 0;
  std::deque<PendingPong> pendingPongs;  // Oldest first.

  // Writes what the worker queues; set at registration (null only in tests of the rules).
  std::unique_ptr<SessionOutbox> outbox;

  bool Active() const { return phase == SessionPhase::kActive; }
};

}  // namespace Quillbay::Components
