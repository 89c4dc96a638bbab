/*
 * Post appends under the mutex and wakes the event thread; Take swaps the whole deque out, so the
 * events run without the lock and new ones can be posted meanwhile.
 */
#include "features/file_transfer/event_queue.h"

#include <utility>

namespace Quillbay::Components::Files {

void EventQueue::Post(Event event) {
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    if (events.size() >= kLimit) {
      overflow = true;
      return;
    }
    events.push_back(std::move(event));
  }
  condition.notify_one();
}

void EventQueue::Stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  condition.notify_all();
}

EventQueue::Batch EventQueue::Take(TransferClock& clock, TransferClock::TimePoint until) {
  std::unique_lock lock(mutex);
  while (!stopping && events.empty() && clock.Now() < until) {
    clock.WaitUntil(condition, lock, until);
  }
  Batch batch;
  // Stopping wins over waiting events: they stay in the queue and are not handed out.
  if (stopping) {
    batch.stopping = true;
    return batch;
  }
  batch.events.swap(events);
  batch.overflow = std::exchange(overflow, false);
  return batch;
}

}  // namespace Quillbay::Components::Files
