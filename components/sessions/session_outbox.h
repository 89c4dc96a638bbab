#pragma once
// The frames one session still has to send, and the one thread that writes them, each whole
// and one at a time: the session worker only decides and queues, so a slow peer holds up its
// own session and no other. Where a queued frame goes is one table (PlaceOf):
//
//   type                    place
//   "PING", "PONG"          ahead of every frame that has not started, behind earlier ones
//   "CLIP"                  queue order; it replaces every item that has not started, except
//                           that a plain text stays when the rich text or HTML after it comes
//   every other type        queue order ("STAT", file control, the handshake): a "STAT" that
//                           overtook the "CLIP" before it would make the peer discard that
//                           item as old
//
// A frame that has started is never replaced or dropped: it is written whole or it fails, and
// after a failed write nothing more is written.
//
// Threads: Queue, Finish and Stop come from one owner thread (the session worker); the writer
// and the events run on the outbox's own thread. Bounded: at most kMaxWaitingFrames frames
// wait; the payloads' bytes are counted by the owner's OutboxBudget.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/sessions/outbox_budget.h"

namespace Quillbay::Components {

struct OutboxFrame {
  std::uint32_t type = 0;
  SharedPayload payload;  // Never null once queued; never changed while shared.
  // For "CLIP" only: the item's kind, which decides whether a waiting text stays.
  ClipboardPacket::Kind kind = ClipboardPacket::Kind::kNone;
};

enum class OutboxPlace {
  kAhead,      // Before every frame that has not started.
  kInOrder,    // At the back.
  kReplacing,  // At the back, after taking out the items it replaces.
};

OutboxPlace PlaceOf(std::uint32_t type);

// Puts frames on the wire for one outbox; called on its thread only, except Abort.
class OutboxWriter {
 public:
  virtual ~OutboxWriter() = default;
  // True when the whole frame was handed on; false when the write failed, after which the
  // stream can no longer be trusted.
  virtual bool Write(const OutboxFrame& frame) = 0;
  // From the owner's thread: makes a write in progress, and every later one, fail soon.
  virtual void Abort() = 0;
};

class SessionOutbox {
 public:
  // The most frames that may wait: a peer that reads nothing stalls its writer, which then
  // fails, so only a peer that reads very slowly while much is sent can fill this.
  static constexpr std::size_t kMaxWaitingFrames = 1024;

  // Called on the outbox's thread, outside its lock; `written` and `failed` never once Stop or
  // Finish has begun (the session they stand for is gone then).
  struct Events {
    std::function<void(const OutboxFrame& frame)> written;  // A frame went out whole.
    std::function<void(const OutboxFrame& frame)> failed;   // A write failed; called once.
    // After Finish: its frame went out, or a write failed, and Drained() is now true. Called
    // at most once, and never once Stop has begun.
    std::function<void()> drained;
  };

  enum class Queued {
    kQueued,
    kFull,    // kMaxWaitingFrames frames wait; the frame is dropped.
    kClosed,  // A write failed, or Finish or Stop came; the frame is dropped.
  };

  // Starts the thread; failing to start it throws std::system_error.
  SessionOutbox(std::shared_ptr<OutboxWriter> writer, Events events);
  // Stop().
  ~SessionOutbox();
  SessionOutbox(const SessionOutbox&) = delete;
  SessionOutbox& operator=(const SessionOutbox&) = delete;

  Queued Queue(OutboxFrame frame);
  // The session's last word: drops every frame that has not started, queues `last` behind the
  // one in flight, and takes nothing more. Drained() tells when it is over.
  void Finish(OutboxFrame last);
  // True once Finish's frame was written, or a write failed.
  bool Drained() const;
  // Drops what has not started, aborts the write in flight and joins the thread. Idempotent.
  void Stop();

  // The types of the frames that wait, next first.
  std::vector<std::uint32_t> WaitingTypes() const;
  // Whether the frame being written now is a "CLIP".
  bool WritingClipboard() const;

 private:
  void Run();
  // Takes the next frame out into `inFlight`; false when the thread is to end.
  bool TakeNext();

  const std::shared_ptr<OutboxWriter> writer;
  const Events events;
  mutable std::mutex mutex;  // Guards everything below but the thread.
  std::condition_variable wake;
  std::deque<OutboxFrame> waiting;      // Next first; none has started.
  std::optional<OutboxFrame> inFlight;  // Being written; never replaced.
  bool stopping = false;
  bool finishing = false;
  bool broken = false;  // A write failed.
  bool drained = false;
  std::thread thread;
};

}  // namespace Quillbay::Components
