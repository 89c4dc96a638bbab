// The session state machine: registration with its limits and the tie-break between two
// connections of one pair, the Device Hello, the dispatch of every packet, the state
// handshake, the send rule and the close.
#include <algorithm>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/peers/device_list.h"
#include "components/sessions/duplicate_connection.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

const char* RoleText(bool initiator) { return initiator ? "initiator" : "responder"; }

bool IsZero(const DeviceKey& key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

PeerNetwork::Session* PeerNetwork::Impl::FindSession(const Network::TcpConnection* connection) {
  workerOwner.Check(__func__);
  const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const Session& session) {
    return session.connection.get() == connection;
  });
  return found == sessions.end() ? nullptr : &*found;
}

PeerNetwork::Session* PeerNetwork::Impl::FindSession(std::uint64_t id) {
  workerOwner.Check(__func__);
  const auto found = std::find_if(sessions.begin(), sessions.end(),
                                  [&](const Session& session) { return session.id == id; });
  return found == sessions.end() ? nullptr : &*found;
}

std::size_t PeerNetwork::Impl::ActiveCount() const {
  workerOwner.Check(__func__);
  return static_cast<std::size_t>(std::count_if(
      sessions.begin(), sessions.end(), [](const Session& session) { return session.Active(); }));
}

PeerDevice PeerNetwork::Impl::DeviceForConnection(const Network::TcpConnection& connection) const {
  workerOwner.Check(__func__);
  // Not the discovered device at the same address: until its Hello and key say which device
  // it is, a connection is only its endpoint. Connections from one address (a computer that
  // reconnects, or anyone on it) would otherwise be taken for one device and close one another.
  PeerDevice device;
  device.id = kProvisionalDeviceIdPrefix + FormatEndpoint(connection);
  device.name = Utf8ToWide(device.id.substr(sizeof kProvisionalDeviceIdPrefix - 1));
  device.address = connection.EndpointHost();
  device.port = connection.EndpointPort();
  return device;
}

void PeerNetwork::Impl::RegisterSession(Connection connection, bool initiator, PeerDevice device) {
  workerOwner.Check(__func__);
  if (FindSession(connection.get()) != nullptr) return;
  const std::string endpoint = FormatEndpoint(*connection);
  if (IsStopping() || ActiveCount() >= kMaxActiveSessions || sessions.size() >= kMaxSessions) {
    if (!IsStopping()) {
      SessionLogFor(*connection,
                    "TLS session refused endpoint=" + endpoint + " reason=session limit reached",
                    Network::kLogWarning);
    }
    networkManager.Disconnect(connection);
    return;
  }
  // A connection that closed before it got here has no TLS session left and reads as an
  // all-zero key, which must never reach the pairing store or the file channel's check.
  const DeviceKey peerKey = connection->PeerPublicKeySha256();
  if (IsZero(peerKey)) {
    SessionLogFor(*connection, "TLS session refused endpoint=" + endpoint + " reason=no peer key",
                  Network::kLogWarning);
    networkManager.Disconnect(connection);
    return;
  }
  // Only sessions whose device is known count: the connect's target, or a peer whose Hello
  // came. A responder's device is its endpoint until then, never another connection's.
  const auto same = std::find_if(sessions.begin(), sessions.end(), [&](const Session& session) {
    return session.device.id == device.id &&
           (session.initiator || session.phase != SessionPhase::kAwaitingHello);
  });
  if (same != sessions.end()) {
    if (!ReplacesExistingConnection(same->Active(), same->initiator, initiator, localDeviceId,
                                    device.id)) {
      SessionLogFor(*connection,
                    "TLS session refused endpoint=" + endpoint +
                        " reason=duplicate simultaneous connection device=" + device.id);
      networkManager.Disconnect(connection);
      return;
    }
    CloseSession(same->connection, "duplicate simultaneous connection", Network::kLogInfo);
  }

  Session session;
  session.connection = connection;
  session.device = std::move(device);
  session.id = ++lastSessionId;
  session.initiator = initiator;
  session.peerKey = peerKey;
  session.registeredAt = session.phaseStart = Now();
  session.outbox = MakeOutbox(connection, session.id);
  sessions.push_back(std::move(session));
  autoConnect.ClearTarget();

  const std::vector<std::uint8_t> hello = BuildHello(localDeviceId, localDeviceName);
  SessionLogFor(*connection, "TLS session registered endpoint=" + endpoint + " role=" +
                                 RoleText(initiator) + " peerKey=" + KeyFingerprint(peerKey));
  if (!hello.empty() &&
      SendSessionPacket(*FindSession(connection.get()), SessionPacketType::kHello, hello)) {
    SessionLogFor(*connection,
                  "Device Hello sent endpoint=" + endpoint + " device=" + localDeviceId);
    UpdateDiscovery();
  } else {
    CloseSession(connection, "Device Hello send failed", Network::kLogInfo);
  }
}

void PeerNetwork::Impl::TakeInboundRun(const Connection& connection,
                                       const std::shared_ptr<InboundPackets::Run>& run) {
  workerOwner.Check(__func__);
  for (InboundPacket& packet : inbound.Take(run)) {
    if (packet.checking) packet.clipboard = std::move(packet.checking->packet);
    Session* session = FindSession(connection.get());
    if (packet.clipboard && session != nullptr && session->Active()) {
      // Decoded already; the dispatch would only decode it again.
      HandleClipboard(*session, std::move(packet.payload), std::move(packet.clipboard));
      continue;
    }
    HandlePacket(connection, packet.type, std::move(packet.payload), packet.arrival,
                 packet.clipboardSequence);
  }
}

void PeerNetwork::Impl::HandlePacket(Connection connection, std::uint32_t type,
                                     std::vector<std::uint8_t> payload, SteadyTime arrival,
                                     std::uint32_t clipboardSequence) {
  workerOwner.Check(__func__);
  Session* session = FindSession(connection.get());
  if (session == nullptr) return;
  if (type == SessionPacketType::kLegacySettings) {
    CloseSession(connection, SessionText::kLegacySettings, Network::kLogInfo);
    return;
  }
  switch (session->phase) {
    case SessionPhase::kAwaitingHello:
      if (type == SessionPacketType::kHello) {
        HandleHello(*session, payload, arrival);
      } else {
        CloseSession(connection, "invalid packet before Device Hello", Network::kLogInfo);
      }
      return;
    case SessionPhase::kPairing:
      if (type == SessionPacketType::kPairing) {
        HandlePairingAnswer(*session, payload);
      } else {
        RejectPairing(*session, "invalid packet before pairing", true);
      }
      return;
    case SessionPhase::kPaired:
    case SessionPhase::kActive:
      if (type == SessionPacketType::kRequestState) {
        HandleRequestState(*session, payload, arrival);
      } else if (type == SessionPacketType::kState) {
        HandleState(*session, payload, arrival);
      } else if (session->Active()) {
        HandleActivePacket(*session, type, std::move(payload), arrival, clipboardSequence);
      }
      return;
  }
}

void PeerNetwork::Impl::HandleHello(Session& session, const std::vector<std::uint8_t>& payload,
                                    SteadyTime arrival) {
  workerOwner.Check(__func__);
  const Connection connection = session.connection;
  const std::optional<DeviceHello> hello = ParseHello(payload, localDeviceId);
  if (!hello) {
    CloseSession(connection, SessionText::kInvalidHello, Network::kLogInfo);
    return;
  }
  session.phase = SessionPhase::kPairing;
  session.phaseStart = arrival;
  session.device.id = hello->id;
  session.device.name = hello->name;
  SessionLogFor(*connection, "Device Hello received device=" + hello->id +
                                 " name=" + WideToUtf8(hello->name) +
                                 " endpoint=" + FormatEndpoint(*connection));

  // Two connections of one pair have one device id and one key. Another key under the id of a
  // connected device is somebody else's claim, turned away; before that, a changed identity,
  // which pairing decides.
  const bool initiator = session.initiator;
  const DeviceKey key = session.peerKey;
  const auto other = std::find_if(sessions.begin(), sessions.end(), [&](const Session& entry) {
    return entry.connection != connection && entry.phase != SessionPhase::kAwaitingHello &&
           entry.device.id == hello->id && (entry.peerKey == key || entry.Active());
  });
  if (other != sessions.end()) {
    if (other->peerKey != key) {
      CloseSession(connection, "device already connected with another key", Network::kLogWarning);
      return;
    }
    if (!ReplacesExistingConnection(other->Active(), other->initiator, initiator, localDeviceId,
                                    hello->id)) {
      CloseSession(connection, "duplicate simultaneous connection", Network::kLogInfo);
      return;
    }
    CloseSession(other->connection, "duplicate simultaneous connection", Network::kLogInfo);
  }
  Session* self = FindSession(connection.get());
  if (self == nullptr) return;
  BeginPairing(*self);
  PublishDevices();
}

void PeerNetwork::Impl::HandleRequestState(Session& session,
                                           const std::vector<std::uint8_t>& payload,
                                           SteadyTime arrival) {
  workerOwner.Check(__func__);
  if (!IsValidRequestState(payload)) {
    CloseSession(session.connection, SessionText::kInvalidRequestState, Network::kLogInfo);
    return;
  }
  if (session.initiator) {
    SessionLog("ignored unexpected Request State on initiator session");
    return;
  }
  SendState(session);
  Activate(session, arrival);
}

void PeerNetwork::Impl::HandleState(Session& session, const std::vector<std::uint8_t>& payload,
                                    SteadyTime arrival) {
  workerOwner.Check(__func__);
  const Connection connection = session.connection;
  const std::optional<SessionState> state = ParseState(payload);
  if (!state) {
    CloseSession(connection, SessionText::kInvalidState, Network::kLogInfo);
    return;
  }
  const bool handshake = !session.Active();
  const bool initiator = session.initiator;
  const SessionState former{newest.Sequence(), newest.Kind()};
  // Both sides adopt a newer state. A responder that ignored it would keep its own older
  // sequence (after a restart, say) and stamp its next copies with numbers the initiator
  // discards as old, so that the user's copies there would never arrive. The adopted number
  // comes without its item, which is still taken when it comes.
  const bool newer = newest.AcceptState(state->sequence, state->kind);
  if (initiator) Activate(session, arrival);
  Session* self = FindSession(connection.get());
  if (newer) {
    SendStateToOthers(connection.get());
    // The responder told its state first and never learns the initiator's otherwise: told
    // where this side stood, a responder that holds the item it missed sends it.
    if (handshake && initiator && self != nullptr) {
      SendSessionPacket(*self, SessionPacketType::kState, BuildState(former.sequence, former.kind));
    }
    return;
  }
  if (self == nullptr || !IsBehind(*state)) return;
  // The peer is behind. One that comes back after its session ended (an item that was on its
  // way, or copies made while it was away) gets the newest item itself, as if the session had
  // never ended: the number alone would make it discard that item as old.
  if (OfferNewestItem(*self)) return;
  // Otherwise the initiator tells it this side's newer state, so that its next copies count
  // from there. Only the initiator answers, so two sides never echo states back and forth.
  if (initiator) SendState(*self);
}

bool PeerNetwork::Impl::IsBehind(const SessionState& state) const {
  workerOwner.Check(__func__);
  // Kind 0 is a side that knows no item at all.
  return newest.Known() && (state.kind == 0 || IsNewerSequence(newest.Sequence(), state.sequence));
}

void PeerNetwork::Impl::HandleActivePacket(Session& session, std::uint32_t type,
                                           std::vector<std::uint8_t> payload, SteadyTime arrival,
                                           std::uint32_t clipboardSequence) {
  workerOwner.Check(__func__);
  switch (type) {
    case SessionPacketType::kSyncRequest:
      if (!IsValidSyncRequest(payload)) {
        SessionLog(IgnoredSyncRequestText(payload.size()), Network::kLogError);
        return;
      }
      SessionLog("Clipboard Sync Request received session=" + std::to_string(session.id));
      if (callbacks.syncRequested) callbacks.syncRequested(session.id);
      return;
    case SessionPacketType::kDisconnect:
      if (!IsValidDisconnect(payload)) {
        SessionLog(SessionText::kIgnoredInvalidDisconnect);
        return;
      }
      autoConnect.ClearTarget();
      autoConnect.Pause();
      SaveSettings();
      CloseSession(session.connection, "remote user requested disconnect", Network::kLogInfo);
      return;
    case SessionPacketType::kClipboard:
      HandleClipboard(session, std::move(payload));
      return;
    case SessionPacketType::kPing:
    case SessionPacketType::kPong:
      HandleHeartbeat(session, type, payload, arrival);
      return;
    default:
      if (Files::FileTransferPacket::IsKnownType(type)) {
        HandleFileControl(session, type, payload, clipboardSequence);
      }
      return;
  }
}

void PeerNetwork::Impl::Activate(Session& session, SteadyTime time) {
  workerOwner.Check(__func__);
  if (session.Active()) return;
  const Connection connection = session.connection;
  if (ActiveCount() >= kMaxActiveSessions) {
    CloseSession(connection, "connection limit reached", Network::kLogInfo);
    return;
  }
  session.phase = SessionPhase::kActive;
  session.returning = std::find(rememberedPeers.begin(), rememberedPeers.end(),
                                session.device.id) != rememberedPeers.end();
  if (!session.returning) {
    if (rememberedPeers.size() >= kMaxRememberedPeers) rememberedPeers.pop_front();
    rememberedPeers.push_back(session.device.id);
  }
  session.pinger = session.initiator;
  session.lastActivity = session.nextPingAt = time;
  session.nextPingId = 1;
  session.answeredPingId = 0;
  session.lastAcceptedPingId = 0;
  session.pendingPongs.clear();
  const std::string endpoint = FormatEndpoint(*connection);
  SessionLog("connected endpoint=" + endpoint + " count=" + std::to_string(ActiveCount()));
  if (const std::uint32_t failed = autoConnect.NoteReached(session.device.name)) {
    SessionLog("device reached again device=" + session.device.id +
               " failedConnects=" + std::to_string(failed));
  }
  SessionLog("heartbeat started endpoint=" + endpoint + " role=" + RoleText(session.initiator));
  const std::uint64_t id = session.id;
  const bool initiator = session.initiator;
  const DeviceKey peerKey = session.peerKey;
  UpdateDiscovery();
  if (callbacks.file.sessionReady) {
    std::weak_ptr<Network::TcpConnection> weak = connection;
    callbacks.file.sessionReady(id, initiator, connection->EndpointHost(), peerKey, [weak] {
      if (const Connection alive = weak.lock(); alive && alive->IsOpen()) alive->TouchActivity();
    });
  }
}

void PeerNetwork::Impl::SendState(Session& session) {
  workerOwner.Check(__func__);
  SendSessionPacket(session, SessionPacketType::kState,
                    BuildState(newest.Sequence(), newest.Kind()));
}

void PeerNetwork::Impl::SendStateToOthers(const Network::TcpConnection* except) {
  workerOwner.Check(__func__);
  for (Session& other : sessions) {
    if (other.Active() && other.connection.get() != except) SendState(other);
  }
}

void PeerNetwork::Impl::CloseSession(Connection connection, const std::string& reason,
                                     Network::LogLevel level, std::optional<OutboxFrame> lastWord) {
  workerOwner.Check(__func__);
  const auto found = std::find_if(sessions.begin(), sessions.end(), [&](const Session& session) {
    return session.connection == connection;
  });
  if (found == sessions.end()) {
    networkManager.Disconnect(connection);
    return;
  }
  autoConnect.HoldOff(found->device.name, Now());
  const std::string endpoint = FormatEndpoint(*connection);
  SessionLogFor(*connection, "disconnect begin endpoint=" + endpoint + " reason=" + reason, level);
  WithdrawPairingQuestion(*found);
  const bool wasActive = found->Active();
  const std::uint64_t id = found->id;
  std::unique_ptr<SessionOutbox> outbox = std::move(found->outbox);
  sessions.erase(found);
  if (wasActive && callbacks.file.sessionGone) callbacks.file.sessionGone(id);
  if (outbox && lastWord) {
    outbox->Finish(std::move(*lastWord));
    lastWords.push_back({connection, std::move(outbox), Now()});
  } else {
    // Stopped before the connection closes: a write that fails because of the close is then
    // no failure to report.
    if (outbox) outbox->Stop();
    networkManager.Disconnect(connection);
  }
  if (wasActive) SessionLog("heartbeat stopped endpoint=" + endpoint + " reason=" + reason);
  SessionLogFor(*connection, "disconnect completed endpoint=" + endpoint);
  UpdateDiscovery();
}

void PeerNetwork::Impl::UserDisconnect(Connection connection) {
  workerOwner.Check(__func__);
  Session* session = FindSession(connection.get());
  if (session == nullptr) return;
  autoConnect.Forget(session->device.name);
  SaveSettings();
  // Behind the frame in flight, which cannot be cut short without breaking the stream.
  CloseSession(connection, "user requested disconnect", Network::kLogInfo,
               MakeFrame(SessionPacketType::kDisconnect, BuildDisconnect()));
}

void PeerNetwork::Impl::DisconnectByName(const std::wstring& name) {
  workerOwner.Check(__func__);
  std::vector<Connection> chosen;
  for (const Session& session : sessions) {
    if (name.empty() || session.device.name == name) chosen.push_back(session.connection);
  }
  for (const Connection& connection : chosen) UserDisconnect(connection);
}

void PeerNetwork::Impl::Disconnect(const std::wstring& name) {
  Post([this, name] { DisconnectByName(name); }, true);
}

void PeerNetwork::Impl::DisconnectSession(std::uint64_t id) {
  Post(
      [this, id] {
        if (Session* session = FindSession(id)) UserDisconnect(session->connection);
      },
      true);
}

void PeerNetwork::Impl::CloseAllSessions(const std::string& reason) {
  Post(
      [this, reason] {
        while (!sessions.empty()) {
          CloseSession(sessions.back().connection, reason, Network::kLogWarning);
        }
      },
      true);
}

}  // namespace Quillbay::Components
