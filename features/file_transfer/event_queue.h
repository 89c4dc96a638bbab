#pragma once
// The bounded queue of a file-transfer manager's events: every call of the manager's facade
// becomes one event, posted from any thread and run in order on the manager's event thread.
// When more events wait than the limit, the queue remembers that it overflowed and the event
// thread drops the whole batch, because some of the events it lost may have mattered.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files {

class EventQueue {
 public:
  using Event = std::function<void()>;
  static constexpr std::size_t kLimit = 256;

  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // From any thread; the caller is not told whether the event was taken. Once stopping,
  // events are dropped; beyond the limit, the queue is marked as overflowed and the event
  // dropped.
  void Post(Event event);
  // Marks the queue as stopping and wakes the event thread.
  void Stop();

  struct Batch {
    std::deque<Event> events;
    bool overflow = false;  // Events were lost since the last batch.
    bool stopping = false;  // Nothing was taken: the event thread must end.
  };
  // On the event thread: waits until the queue stops, holds an event, or `clock` reaches
  // `until`, then takes every queued event and the overflow mark. With `until` reached
  // already, it takes what is there without waiting.
  Batch Take(TransferClock& clock, TransferClock::TimePoint until);

 private:
  std::mutex mutex;  // Guards stopping, overflow and events.
  std::condition_variable condition;
  bool stopping = false;
  bool overflow = false;
  std::deque<Event> events;  // At most kLimit.
};

}  // namespace Quillbay::Components::Files
