/*
 * Writes one connection's frames on a thread of its own, so that queuing never waits for a write.
 * Queue places a frame in the waiting list, TakeNext moves the front one to inFlight, and Run
 * writes it without the lock and then reports the result. The mutex guards the list, inFlight and
 * the state flags. Finish swaps whatever waits for one last frame, while Stop drops everything and
 * joins the thread.
 */
#include "components/sessions/session_outbox.h"

#include <algorithm>
#include <utility>

#include "components/sessions/clipboard_fold.h"
#include "components/sessions/session_packets.h"

namespace Quillbay::Components {
namespace {

// Takes out the clipboard items that `item` replaces: every one that waits, unless it is the
// only one and `item` keeps it (a text before its rich form). Other frames stay where they are.
void TakeOutReplaced(std::deque<OutboxFrame>& waiting, const OutboxFrame& item) {
  const auto isClipboard = [](const OutboxFrame& frame) {
    return frame.type == SessionPacketType::kClipboard;
  };
  // The count is tested first, so find_if has a frame to find when its result is dereferenced.
  if (std::count_if(waiting.begin(), waiting.end(), isClipboard) == 1 &&
      KeepsWaitingItem(std::find_if(waiting.begin(), waiting.end(), isClipboard)->kind,
                       item.kind)) {
    return;
  }
  std::erase_if(waiting, isClipboard);
}

}  // namespace

OutboxPlace PlaceOf(std::uint32_t type) {
  switch (type) {
    case SessionPacketType::kPing:
    case SessionPacketType::kPong:
      return OutboxPlace::kAhead;
    case SessionPacketType::kClipboard:
      return OutboxPlace::kReplacing;
    default:
      return OutboxPlace::kInOrder;
  }
}

SessionOutbox::SessionOutbox(std::shared_ptr<OutboxWriter> writer, Events events)
    : writer(std::move(writer)), events(std::move(events)) {
  // Started in the body, once the other members are initialised, because Run uses them at once.
  thread = std::thread([this] { Run(); });
}

SessionOutbox::~SessionOutbox() { Stop(); }

SessionOutbox::Queued SessionOutbox::Queue(OutboxFrame frame) {
  {
    std::lock_guard lock(mutex);
    if (stopping || finishing || broken) return Queued::kClosed;
    switch (PlaceOf(frame.type)) {
      case OutboxPlace::kAhead: {
        if (waiting.size() >= kMaxWaitingFrames) return Queued::kFull;
        // Heartbeats keep their own order: a PONG queued to PING, clipboard, file goes in second.
        const auto firstOther = std::find_if(
            waiting.begin(), waiting.end(),
            [](const OutboxFrame& queued) { return PlaceOf(queued.type) != OutboxPlace::kAhead; });
        waiting.insert(firstOther, std::move(frame));
        break;
      }
      case OutboxPlace::kReplacing:
        // Done before the size check, so a replacement fits into a full list. If kFull still
        // follows, nothing was taken out.
        TakeOutReplaced(waiting, frame);
        [[fallthrough]];
      case OutboxPlace::kInOrder:
        if (waiting.size() >= kMaxWaitingFrames) return Queued::kFull;
        waiting.push_back(std::move(frame));
        break;
    }
  }
  wake.notify_one();
  return Queued::kQueued;
}

void SessionOutbox::Finish(OutboxFrame last) {
  std::deque<OutboxFrame> dropped;
  {
    std::lock_guard lock(mutex);
    if (stopping || finishing) return;
    finishing = true;
    dropped.swap(waiting);
    // After a failed write the thread has ended and nobody would send the last frame. Drained()
    // turns true here without a drained event.
    if (broken) {
      drained = true;
    } else {
      waiting.push_back(std::move(last));
    }
  }
  wake.notify_one();
}

bool SessionOutbox::Drained() const {
  std::lock_guard lock(mutex);
  return drained;
}

void SessionOutbox::Stop() {
  bool writing = false;
  std::deque<OutboxFrame> dropped;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    dropped.swap(waiting);
    // Read under the same lock that sets stopping, so no frame can slip into flight unnoticed.
    writing = inFlight.has_value();
  }
  wake.notify_one();
  // The thread starts no write once it has seen stopping, so only this one can hold it up.
  if (writing) writer->Abort();
  // A thread cannot join itself, so an event handler, which runs on this thread, must not call
  // Stop or destroy the outbox.
  if (thread.joinable()) thread.join();
}

std::vector<std::uint32_t> SessionOutbox::WaitingTypes() const {
  std::lock_guard lock(mutex);
  std::vector<std::uint32_t> types;
  for (const OutboxFrame& frame : waiting) types.push_back(frame.type);
  return types;
}

bool SessionOutbox::WritingClipboard() const {
  std::lock_guard lock(mutex);
  return inFlight && inFlight->type == SessionPacketType::kClipboard;
}

bool SessionOutbox::TakeNext() {
  std::unique_lock lock(mutex);
  wake.wait(lock, [&] { return stopping || !waiting.empty(); });
  if (stopping) return false;
  inFlight = std::move(waiting.front());
  waiting.pop_front();
  return true;
}

void SessionOutbox::Run() {
  while (TakeNext()) {
    // Read without the lock: only this thread changes inFlight, and others just look at it.
    const bool written = writer->Write(*inFlight);
    std::optional<OutboxFrame> done;
    bool report = false;
    bool nowDrained = false;
    {
      std::lock_guard lock(mutex);
      done.swap(inFlight);
      report = !stopping && !finishing;
      if (!written) {
        broken = true;
        waiting.clear();
      }
      // A frame in flight when Finish came does not count as drained while the last one still
      // waits, unless its write failed.
      if (finishing && !drained && (!written || waiting.empty())) {
        drained = true;
        nowDrained = !stopping;
      }
    }
    // Events run with the lock released, so a handler may call Queue.
    if (nowDrained && events.drained) events.drained();
    if (report) {
      const std::function<void(const OutboxFrame&)>& event =
          written ? events.written : events.failed;
      if (event) event(*done);
    }
    if (!written) return;
  }
}

}  // namespace Quillbay::Components
