// Clipboard items between peers: the outgoing queue and its sends, and the receipt of an item
// with its order check and its relay to the other peers (an image's once it has decoded).
#include <utility>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"

namespace Quillbay::Components {
namespace {

bool IsImageKind(ClipboardPacket::Kind kind) {
  return kind == ClipboardPacket::Kind::kDib || kind == ClipboardPacket::Kind::kPng;
}

}  // namespace

bool PeerNetwork::Impl::QueueClipboard(const ClipboardPacket::Payload& payload) {
  if (!IsValidPayload(payload)) return false;
  // Copied before the locks: a large image takes a good part of a second to copy, and the
  // worker takes the queue lock on every pass of its loop, PINGs included.
  ClipboardPacket::Payload item = payload;
  {
    std::scoped_lock lock(stateMutex, queueMutex);
    if (stopping || reportedState != ConnectionState::kConnected) return false;
    AddOutgoingClipboard(outgoing, std::move(item));
  }
  wake.notify_one();
  return true;
}

void PeerNetwork::Impl::SendQueuedClipboard() {
  OutgoingClipboard batch;
  {
    std::lock_guard lock(queueMutex);
    batch.swap(outgoing);
  }
  if (batch.empty() || ActiveCount() == 0) return;
  for (ClipboardPacket::Payload& item : batch) {
    ClipboardPacket packet;
    packet.sequence = newest.Advance(static_cast<std::uint8_t>(item.kind));
    packet.payload = std::move(item);
    // One encoding for every session: an item may be large.
    const std::vector<std::uint8_t> frame = packet.Encode();
    for (Session& session : sessions) {
      if (!session.active || !session.connection) continue;
      if (!session.connection->SendRaw(frame.data(), frame.size(), true)) {
        QueueClosed(*session.connection, "clipboard send failed");
      }
    }
  }
}

void PeerNetwork::Impl::HandleClipboard(Session& session,
                                        const std::vector<std::uint8_t>& payload) {
  ClipboardPacket packet;
  if (!packet.DeserializePayload(payload.data(), payload.size())) {
    SessionLog(SessionText::kInvalidClipboard, Network::kLogError);
    return;
  }
  // While no sequence is known every item is newer: a side that just started takes the
  // first item it is sent, whatever its number.
  const std::uint32_t current = newest.Sequence();
  if (!newest.Accept(packet.sequence, static_cast<std::uint8_t>(packet.payload.kind))) {
    SessionLog("clipboard duplicate/older discarded sequence=" + std::to_string(packet.sequence) +
               " current=" + std::to_string(current));
    return;
  }
  packet.payload.sourceSession = session.id;
  packet.payload.sequence = packet.sequence;
  {
    std::lock_guard lock(stateMutex);
    lastPeerName = session.device.name;
  }
  if (callbacks.clipboardReceived) callbacks.clipboardReceived(packet.payload);
  // An image goes on to the other peers only once it has decoded here (RelayDecodedImage):
  // one that passes the checks of its format and still does not decode is not passed on.
  if (!IsImageKind(packet.payload.kind)) RelayClipboard(packet, session.connection.get());
}

bool PeerNetwork::Impl::RelayDecodedImage(ClipboardPacket::Payload&& image) {
  if (!IsImageKind(image.kind) || image.sourceSession == 0) return false;
  ClipboardPacket packet;
  packet.sequence = image.sequence;
  packet.payload = std::move(image);
  return Post(
      [this, packet = std::move(packet)] {
        // Whatever was accepted or sent since supersedes it at every peer.
        if (newest.Sequence() != packet.sequence) return;
        const Session* from = FindSession(packet.payload.sourceSession);
        RelayClipboard(packet, from ? from->connection.get() : nullptr);
      },
      false);
}

void PeerNetwork::Impl::RelayClipboard(const ClipboardPacket& packet,
                                       const Network::TcpConnection* from) {
  std::vector<std::uint8_t> frame;
  for (Session& session : sessions) {
    if (!session.active || session.connection.get() == from) continue;
    if (frame.empty()) frame = packet.Encode();
    if (!session.connection->SendRaw(frame.data(), frame.size(), true)) {
      QueueClosed(*session.connection, "clipboard send failed");
    }
  }
}

}  // namespace Quillbay::Components
