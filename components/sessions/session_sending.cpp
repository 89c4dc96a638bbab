// The send side of the sessions: each session's outbox over its connection, the send rule
// (what a full outbox or a failed write does), the room that clipboard items take in the
// outboxes, and the last word of a closed session.
#include <algorithm>
#include <utility>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"
#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components {
namespace {

constexpr char kSendQueueFull[] = "send queue full";

// Writes an outbox's frames on the session's connection.
class ConnectionWriter final : public OutboxWriter {
 public:
  explicit ConnectionWriter(std::shared_ptr<Network::TcpConnection> connection)
      : connection(std::move(connection)) {}

  bool Write(const OutboxFrame& frame) override {
    return connection->SendFrame(frame.type, *frame.payload);
  }
  // Shutting the socket down fails a send that waits for the peer at once.
  void Abort() override { connection->Close(); }

 private:
  const std::shared_ptr<Network::TcpConnection> connection;
};

// The close reason of a failed write, by what it was writing.
const char* FailedWriteReason(std::uint32_t type) {
  switch (type) {
    case SessionPacketType::kPing:
    case SessionPacketType::kPong:
      return "heartbeat send failed";
    case SessionPacketType::kClipboard:
      return "clipboard send failed";
    case SessionPacketType::kHello:
      return "Device Hello send failed";
    default:
      return "packet send failed";
  }
}

bool IsFileControl(std::uint32_t type) {
  return Files::FileTransferPacket::IsKnownType(type) &&
         Files::FileTransferPacket::TravelsOnControlChannel(type);
}

}  // namespace

std::unique_ptr<SessionOutbox> PeerNetwork::Impl::MakeOutbox(const Connection& connection,
                                                             std::uint64_t id) {
  workerOwner.Check(__func__);
  SessionOutbox::Events events;
  // On the outbox's thread: they touch no session state, only the connection, the log, the
  // trace and the worker's queue.
  events.written = [this, connection, id](const OutboxFrame& frame) {
    if (frame.type == SessionPacketType::kPing || frame.type == SessionPacketType::kPong) {
      TraceHeartbeat(id, frame.type, true, Network::ReadBigEndian32(frame.payload->data()), Now());
    } else if (IsFileControl(frame.type)) {
      connection->TouchActivity();
      SessionLog("file control sent packet=" + Network::FourCCText(frame.type) + " session=" +
                 std::to_string(id) + " payloadBytes=" + std::to_string(frame.payload->size()) +
                 " endpoint=" + FormatEndpoint(*connection));
    }
  };
  events.failed = [this, connection](const OutboxFrame& frame) {
    QueueClosed(*connection, FailedWriteReason(frame.type));
  };
  // A closed session's last word is out: its connection can close now.
  events.drained = [this] { WakeWorker(); };
  return std::make_unique<SessionOutbox>(std::make_shared<ConnectionWriter>(connection),
                                         std::move(events));
}

std::optional<OutboxFrame> PeerNetwork::Impl::MakeFrame(std::uint32_t type,
                                                        const std::vector<std::uint8_t>& payload) {
  workerOwner.Check(__func__);
  SharedPayload shared = outboxBudget.Take(std::vector<std::uint8_t>(payload));
  if (!shared) return std::nullopt;
  return OutboxFrame{type, std::move(shared)};
}

bool PeerNetwork::Impl::SendSessionPacket(Session& session, std::uint32_t type,
                                          const std::vector<std::uint8_t>& payload) {
  workerOwner.Check(__func__);
  std::optional<OutboxFrame> frame = MakeFrame(type, payload);
  if (!frame) {
    QueueClosed(*session.connection, kSendQueueFull);
    return false;
  }
  return QueueFrame(session, std::move(*frame));
}

bool PeerNetwork::Impl::QueueFrame(Session& session, OutboxFrame frame) {
  workerOwner.Check(__func__);
  switch (session.outbox->Queue(std::move(frame))) {
    case SessionOutbox::Queued::kQueued:
      return true;
    case SessionOutbox::Queued::kFull:
      QueueClosed(*session.connection, kSendQueueFull);
      return false;
    case SessionOutbox::Queued::kClosed:
      // A write failed, and its close is queued already.
      return false;
  }
  return false;
}

void PeerNetwork::Impl::QueueToActive(const OutboxFrame& frame,
                                      const Network::TcpConnection* except) {
  workerOwner.Check(__func__);
  for (Session& session : sessions) {
    if (session.Active() && session.connection.get() != except) QueueFrame(session, frame);
  }
}

SharedPayload PeerNetwork::Impl::TakeRoomFor(std::vector<std::uint8_t>&& bytes) {
  workerOwner.Check(__func__);
  if (SharedPayload shared = outboxBudget.Take(std::move(bytes))) return shared;
  // What the outboxes hold beyond a few control frames are items that slow peers are still
  // being sent (an outbox keeps no other item once a newer one comes): those sessions go,
  // and what they hold with them.
  std::vector<Connection> slow;
  for (const Session& session : sessions) {
    if (session.outbox && session.outbox->WritingClipboard()) slow.push_back(session.connection);
  }
  for (const Connection& connection : slow) {
    CloseSession(connection, kSendQueueFull, Network::kLogWarning);
  }
  SharedPayload shared = outboxBudget.Take(std::move(bytes));
  if (!shared) {
    SessionLog("clipboard item dropped: send queues full bytes=" + std::to_string(bytes.size()) +
                   " heldBytes=" + std::to_string(outboxBudget.HeldBytes()),
               Network::kLogWarning);
  }
  return shared;
}

void PeerNetwork::Impl::FinishLastWords(SteadyTime now, bool stopping) {
  workerOwner.Check(__func__);
  std::erase_if(lastWords, [&](LastWord& word) {
    if (!stopping && !word.outbox->Drained() && now - word.since <= kLastWordLimit) return false;
    word.outbox->Stop();
    networkManager.Disconnect(word.connection);
    return true;
  });
}

}  // namespace Quillbay::Components
