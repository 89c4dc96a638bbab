#pragma once
// What the share-clipboard service keeps between the session worker and the UI thread, for
// one connection period at a time: whether a peer is connected, the period's generation, the
// clipboard sequence number when the period began, the newest item received and not yet
// written, the plain text held as the possible companion of a rich item that follows it, the
// notifications for the tray (16 at most) and the sessions that asked for the current
// clipboard (4 at most).
//
// Every change of "connected" and every EndPeriod starts a new generation and empties the
// rest; whatever was made for an older generation (the clipboard manager's callbacks, the
// file-transfer notifiers) then finds it is no longer current and does nothing.
// Thread-safe: one mutex guards everything, and nothing calls out while holding it except
// RunIfCurrent, whose action runs under it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/peers/connection_state.h"
#include "network/log/log_fold.h"

namespace Quillbay::Features {

// The events the tray shows a balloon for and counts.
namespace ReceivedContentKind {
inline constexpr std::uint32_t kText = 0;   // Text, RTF or HTML written to the clipboard.
inline constexpr std::uint32_t kImage = 1;  // An image written to the clipboard.
inline constexpr std::uint32_t kFiles = 2;  // Files received.
}  // namespace ReceivedContentKind

struct ReceivedClipboard {
  Components::ClipboardPacket::Payload payload;
  std::optional<Components::ClipboardPacket::Payload> plainCompanion;
  std::uint32_t clipboardSequence = 0;  // The clipboard's sequence number when it arrived.
  std::int64_t receivedAt = 0;          // Steady-clock nanoseconds.
  std::string from;                     // The sending device's name, UTF-8.
};

class ClipboardInbox {
 public:
  using Payload = Components::ClipboardPacket::Payload;

  // A plain text pairs with a rich item that arrives at most this long after it.
  static constexpr std::int64_t kCompanionWindowNs = 2'000'000'000;
  static constexpr std::size_t kMaxNotifications = 16;
  static constexpr std::size_t kMaxSyncRequests = 4;

  struct Period {
    bool connected = false;
    std::uint64_t generation = 0;
    std::uint32_t connectSequence = 0;  // The clipboard's sequence number when it began.
  };
  // What one timer tick takes out.
  struct TickItems {
    std::optional<ReceivedClipboard> received;
    std::vector<std::uint64_t> syncRequests;
  };

  ClipboardInbox() = default;
  ClipboardInbox(const ClipboardInbox&) = delete;
  ClipboardInbox& operator=(const ClipboardInbox&) = delete;

  // A reported connection state. When it changes whether a peer is connected (state 3), a new
  // period begins with `clipboardSequence` and true is returned; any other report changes
  // nothing.
  bool ReportState(Components::ConnectionState state, std::uint32_t clipboardSequence);
  // Ends the period as the service's Stop does: not connected, a new generation, all emptied.
  void EndPeriod();

  Period Current() const;
  // Whether a peer is connected in `generation`.
  bool IsCurrent(std::uint64_t generation) const;
  // Runs `action` under the lock when a peer is connected in `generation`; false otherwise.
  bool RunIfCurrent(std::uint64_t generation, const std::function<void()>& action);
  // The generation while a peer is connected; none otherwise.
  std::optional<std::uint64_t> ConnectedGeneration() const;

  // An item from a peer, with the clipboard's sequence number and the steady time (ns) at its
  // arrival. It replaces any item not yet taken; a plain text is also held for the rich item
  // that may follow, which takes it as its companion when it comes from the same session with
  // the next sequence number within kCompanionWindowNs. Dropped while not connected.
  // An item that replaces one the tick has not taken is logged once, with the item it
  // replaces and that item's sender `from`.
  void Receive(Payload payload, std::uint32_t clipboardSequence, std::int64_t now,
               const std::string& from = {});
  // A session asked for the current clipboard; kept once, while connected, up to 4 sessions.
  void RequestSync(std::uint64_t session);
  // Queues a ReceivedContentKind; dropped unless connected in `generation` with fewer than 16
  // queued (so the newest is the one lost).
  void Notify(std::uint32_t kind, std::uint64_t generation);
  // Every queued notification, oldest first; the queue is left empty.
  std::vector<std::uint32_t> TakeNotifications();
  // Whether TakeNotifications, or TakeForTick of `generation`, would return anything.
  bool HasWork(std::uint64_t generation) const;
  // The item and the sync requests for a tick of the clipboard manager made in `generation`;
  // none, and nothing taken, unless a peer is connected in it.
  std::optional<TickItems> TakeForTick(std::uint64_t generation);

 private:
  struct HeldText {
    Payload payload;
    std::int64_t receivedAt;
  };

  void StartPeriodLocked(bool nowConnected, std::uint32_t clipboardSequence);

  mutable std::mutex mutex;  // Guards everything below.
  bool connected = false;
  std::uint64_t generation = 0;
  std::uint32_t connectSequence = 0;
  std::optional<ReceivedClipboard> received;
  std::optional<HeldText> heldText;
  std::deque<std::uint32_t> notifications;  // At most kMaxNotifications.
  std::vector<std::uint64_t> syncRequests;  // At most kMaxSyncRequests, no duplicates.
  Network::LogFold itemLog{"Clipboard"};    // The lines of superseded items.
};

}  // namespace Quillbay::Features
