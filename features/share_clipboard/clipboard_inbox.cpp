/*
 * Hands clipboard items, sync requests and notifications from their producers to a periodic
 * consumer, all under one mutex. Only the newest item waits, while requests and notifications
 * queue up to a limit. Each connection change starts a new period with a new generation number and
 * empties everything. Callers pass back the generation they saw, so work begun in an ended period
 * has no effect on the next.
 */
#include "features/share_clipboard/clipboard_inbox.h"

#include <algorithm>
#include <utility>

#include "network/framing/describe_packet.h"

namespace Quillbay::Features {

using Kind = Components::ClipboardPacket::Kind;

bool ClipboardInbox::ReportState(Components::ConnectionState state,
                                 std::uint32_t clipboardSequence) {
  const bool nowConnected = state == Components::ConnectionState::kConnected;
  std::lock_guard lock(mutex);
  // A repeated report of the same connectedness keeps the period and whatever waits in it.
  if (nowConnected == connected) return false;
  StartPeriodLocked(nowConnected, clipboardSequence);
  return true;
}

void ClipboardInbox::EndPeriod() {
  std::lock_guard lock(mutex);
  StartPeriodLocked(false, connectSequence);
}

// The caller must hold the mutex. The generation rises on disconnection as well as connection, so
// a number from before a drop does not match after a reconnect.
void ClipboardInbox::StartPeriodLocked(bool nowConnected, std::uint32_t clipboardSequence) {
  ++generation;
  connected = nowConnected;
  connectSequence = clipboardSequence;
  received.reset();
  heldText.reset();
  notifications.clear();
  syncRequests.clear();
}

ClipboardInbox::Period ClipboardInbox::Current() const {
  std::lock_guard lock(mutex);
  return {connected, generation, connectSequence};
}

bool ClipboardInbox::IsCurrent(std::uint64_t wanted) const {
  std::lock_guard lock(mutex);
  return connected && generation == wanted;
}

bool ClipboardInbox::RunIfCurrent(std::uint64_t wanted, const std::function<void()>& action) {
  std::lock_guard lock(mutex);
  if (!connected || generation != wanted) return false;
  // Running the action under the lock keeps the period from ending halfway through it, but makes
  // other threads that use the inbox wait until it returns.
  action();
  return true;
}

std::optional<std::uint64_t> ClipboardInbox::ConnectedGeneration() const {
  std::lock_guard lock(mutex);
  if (!connected) return std::nullopt;
  return generation;
}

void ClipboardInbox::Receive(Payload payload, std::uint32_t clipboardSequence, std::int64_t now,
                             const std::string& from) {
  // Let go after the lock: it may be large.
  std::optional<ReceivedClipboard> superseded;
  {
    std::lock_guard lock(mutex);
    if (!connected) return;
    std::optional<Payload> companion;
    switch (payload.kind) {
      // For a text numbered 0xFFFFFFFF followed by a rich form numbered 0, the 32-bit difference
      // is 1 and the two pair up.
      case Kind::kRtf:
      case Kind::kHtml:
        // The sender queues a copy's plain text right before its rich form, so the pair is
        // one session's two consecutive items (in 32-bit order, across the wrap).
        if (heldText && now - heldText->receivedAt <= kCompanionWindowNs &&
            heldText->payload.sourceSession == payload.sourceSession &&
            static_cast<std::uint32_t>(payload.sequence - heldText->payload.sequence) == 1) {
          companion = heldText->payload;
        }
        // The held text serves one rich form at most: after text 5, RTF 6 and HTML 7, the RTF gets
        // the text and the HTML gets none.
        heldText.reset();
        break;
      case Kind::kText:
        // The text is held in addition to becoming the waiting item below. A tick may therefore
        // take it alone, and a rich form arriving later still finds its companion here.
        heldText = HeldText{payload, now};
        break;
      default:
        heldText.reset();
        break;
    }
    // A text that goes on as the companion of the rich form is not lost.
    const bool goesOn = companion && received &&
                        received->payload.sourceSession == companion->sourceSession &&
                        received->payload.sequence == companion->sequence;
    if (received && !goesOn) superseded = std::move(received);
    received =
        ReceivedClipboard{std::move(payload), std::move(companion), clipboardSequence, now, from};
  }
  if (superseded) {
    // Many a second when a peer copies faster than the clipboard is written: by peer, a count
    // a minute.
    const std::string form =
        "clipboard item superseded before it was written from=" + superseded->from;
    // The first argument names only the peer, so items that differ in sequence or size are counted
    // together.
    itemLog.Log(
        form, "clipboard item superseded before it was written sequence=" +
                  std::to_string(superseded->payload.sequence) + " format=" +
                  Network::ClipboardKindName(static_cast<std::uint8_t>(superseded->payload.kind)) +
                  " dataBytes=" + std::to_string(superseded->payload.data.size()) +
                  " from=" + superseded->from);
  }
}

void ClipboardInbox::RequestSync(std::uint64_t session) {
  std::lock_guard lock(mutex);
  // A session already queued keeps its place, and requests beyond the limit are dropped.
  if (!connected || syncRequests.size() >= kMaxSyncRequests ||
      std::find(syncRequests.begin(), syncRequests.end(), session) != syncRequests.end()) {
    return;
  }
  syncRequests.push_back(session);
}

void ClipboardInbox::Notify(std::uint32_t kind, std::uint64_t wanted) {
  std::lock_guard lock(mutex);
  // When the queue is full the new notification is dropped and the older ones stay.
  if (!connected || generation != wanted || notifications.size() >= kMaxNotifications) return;
  notifications.push_back(kind);
}

std::vector<std::uint32_t> ClipboardInbox::TakeNotifications() {
  std::lock_guard lock(mutex);
  std::vector<std::uint32_t> taken(notifications.begin(), notifications.end());
  notifications.clear();
  return taken;
}

bool ClipboardInbox::HasWork(std::uint64_t wanted) const {
  std::lock_guard lock(mutex);
  // Notifications count as work whatever generation is asked for, because TakeNotifications takes
  // none.
  if (!notifications.empty()) return true;
  return connected && generation == wanted && (received || !syncRequests.empty());
}

std::optional<ClipboardInbox::TickItems> ClipboardInbox::TakeForTick(std::uint64_t wanted) {
  std::lock_guard lock(mutex);
  // No value means that the period is over, whereas empty items mean only that nothing was
  // waiting.
  if (!connected || generation != wanted) return std::nullopt;
  TickItems items;
  items.received.swap(received);
  items.syncRequests.swap(syncRequests);
  return items;
}

}  // namespace Quillbay::Features
