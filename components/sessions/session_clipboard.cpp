// Clipboard items between peers: the outgoing queue and its sends, and the receipt of an item
// with its order check and its relay to the other peers (an image's once it has decoded).
#include <algorithm>
#include <utility>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/sessions/clipboard_fold.h"
#include "components/sessions/peer_network_impl.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packets.h"
#include "network/base/text_encoding.h"
#include "network/framing/describe_packet.h"

namespace Quillbay::Components {
namespace {

bool IsImageKind(ClipboardPacket::Kind kind) {
  return kind == ClipboardPacket::Kind::kDib || kind == ClipboardPacket::Kind::kPng;
}

}  // namespace

bool PeerNetwork::Impl::QueueClipboard(const ClipboardPacket::Payload& payload) {
  if (!IsValidPayload(payload)) return false;
  // Written out here, before the locks and off the worker: a large image takes a good part of
  // a second to copy, and the worker, which only stamps the sequence in, sends the heartbeat.
  OutgoingItem item{payload.kind, {}};
  WriteCheckedClipboardPayload(0, payload, item.payload);
  {
    std::scoped_lock lock(stateMutex, queueMutex);
    if (stopping || reportedState != ConnectionState::kConnected) return false;
    FoldClipboardItem(outgoing, std::move(item),
                      [](const OutgoingItem& queued) { return queued.kind; });
  }
  wake.notify_one();
  return true;
}

void PeerNetwork::Impl::SendQueuedClipboard() {
  workerOwner.Check(__func__);
  std::deque<OutgoingItem> batch;
  {
    std::lock_guard lock(queueMutex);
    batch.swap(outgoing);
  }
  if (batch.empty() || ActiveCount() == 0) return;
  for (OutgoingItem& item : batch) {
    const std::uint32_t sequence = newest.Advance(static_cast<std::uint8_t>(item.kind));
    SetClipboardPayloadSequence(item.payload, sequence);
    // One payload for every session: an item may be large.
    if (SharedPayload shared = HoldNewestItem(std::move(item.payload), item.kind, sequence)) {
      QueueToActive({SessionPacketType::kClipboard, std::move(shared), item.kind}, nullptr);
    }
  }
}

void PeerNetwork::Impl::HandleClipboard(Session& session, std::vector<std::uint8_t> payload,
                                        std::optional<ClipboardPacket> decoded) {
  workerOwner.Check(__func__);
  if (!decoded) {
    ClipboardPacket packet;
    if (!packet.DeserializePayload(payload.data(), payload.size())) {
      SessionLog(SessionText::kInvalidClipboard, Network::kLogError);
      return;
    }
    decoded = std::move(packet);
  }
  ClipboardPacket& packet = *decoded;
  // While no sequence is known every item is newer: a side that just started takes the
  // first item it is sent, whatever its number.
  const std::uint32_t current = newest.Sequence();
  if (!newest.AcceptItem(packet.sequence, static_cast<std::uint8_t>(packet.payload.kind))) {
    // One a relayed item at a hub's other peers: folded into a count a minute, by peer.
    const std::string from = " from=" + WideToUtf8Replacing(session.device.name);
    itemLog.Log("clipboard duplicate/older discarded" + from,
                "clipboard duplicate/older discarded sequence=" + std::to_string(packet.sequence) +
                    " current=" + std::to_string(current) + " format=" +
                    Network::ClipboardKindName(static_cast<std::uint8_t>(packet.payload.kind)) +
                    from);
    return;
  }
  packet.payload.sourceSession = session.id;
  packet.payload.sequence = packet.sequence;
  {
    std::lock_guard lock(stateMutex);
    lastPeerName = session.device.name;
  }
  const ClipboardPacket::Kind kind = packet.payload.kind;
  if (callbacks.clipboardReceived) callbacks.clipboardReceived(std::move(packet.payload));
  // An image goes on to the other peers only once it has decoded here (RelayDecodedImage):
  // one that passes the checks of its format and still does not decode is not passed on.
  // Anything else is relayed as it came, the same sequence included: its bytes are the payload.
  if (IsImageKind(kind)) {
    // Not held until it decodes either; the item held before is no longer the newest.
    heldItem = {};
  } else {
    RelayClipboard(HoldNewestItem(std::move(payload), kind, packet.sequence), kind,
                   session.connection.get());
  }
}

bool PeerNetwork::Impl::RelayDecodedImage(ClipboardPacket::Payload&& image) {
  if (!IsImageKind(image.kind) || image.sourceSession == 0) return false;
  // Written out here, off the worker, as a copy of the user's own is: an image may be large.
  std::vector<std::uint8_t> bytes;
  WriteCheckedClipboardPayload(image.sequence, image, bytes);
  return Post(
      [this, bytes = std::move(bytes), sequence = image.sequence, kind = image.kind,
       source = image.sourceSession]() mutable {
        // Whatever was accepted or sent since supersedes it at every peer.
        if (newest.Sequence() != sequence) return;
        const Session* from = FindSession(source);
        RelayClipboard(HoldNewestItem(std::move(bytes), kind, sequence), kind,
                       from ? from->connection.get() : nullptr);
      },
      false);
}

void PeerNetwork::Impl::RelayClipboard(SharedPayload payload, ClipboardPacket::Kind kind,
                                       const Network::TcpConnection* from) {
  workerOwner.Check(__func__);
  if (payload) QueueToActive({SessionPacketType::kClipboard, std::move(payload), kind}, from);
}

SharedPayload PeerNetwork::Impl::HoldNewestItem(std::vector<std::uint8_t>&& payload,
                                                ClipboardPacket::Kind kind,
                                                std::uint32_t sequence) {
  workerOwner.Check(__func__);
  // Let go first: the item it held is superseded, and its bytes count against the room.
  heldItem = {};
  SharedPayload shared = TakeRoomFor(std::move(payload));
  if (shared) heldItem = {sequence, kind, shared};
  return shared;
}

bool PeerNetwork::Impl::OfferNewestItem(Session& session) {
  workerOwner.Check(__func__);
  if (!session.returning || session.newestOffered || !heldItem.payload || !newest.HasItem() ||
      heldItem.sequence != newest.Sequence()) {
    return false;
  }
  session.newestOffered = true;
  SessionLog("clipboard sent again to a returning peer sequence=" +
             std::to_string(heldItem.sequence) + " device=" + session.device.id);
  QueueFrame(session, {SessionPacketType::kClipboard, heldItem.payload, heldItem.kind});
  return true;
}

}  // namespace Quillbay::Components
