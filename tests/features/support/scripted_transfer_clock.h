#pragma once
// A file-transfer clock that moves only when the test says so, and tells the test who waits on
// it until when: a test moves the time to a deadline and sees the wait end, without sleeping.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files::Testing {

class ScriptedTransferClock final : public TransferClock {
 public:
  TimePoint Now() const override {
    std::lock_guard lock(mutex);
    return now;
  }

  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    {
      std::lock_guard own(mutex);
      if (now >= deadline) return;
      waiting.insert(deadline);
    }
    changed.notify_all();
    // Advance cannot reach `condition` without a race against the waiter's own mutex, so the
    // waiter looks at the time again a moment later; its caller loops until its deadline.
    condition.wait_for(lock, std::chrono::milliseconds(1));
    std::lock_guard own(mutex);
    waiting.erase(waiting.find(deadline));
  }

  void Advance(std::chrono::nanoseconds by) {
    {
      std::lock_guard lock(mutex);
      now += by;
    }
    changed.notify_all();
  }
  void AdvanceTo(TimePoint time) {
    {
      std::lock_guard lock(mutex);
      if (time > now) now = time;
    }
    changed.notify_all();
  }

  // Whether a thread waits on this clock until exactly `deadline`, now or before the hang guard
  // runs out.
  bool AwaitWaiter(TimePoint deadline, std::chrono::seconds guard = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, guard, [&] { return waiting.contains(deadline); });
  }

 private:
  mutable std::mutex mutex;  // Guards now and waiting.
  std::condition_variable changed;
  TimePoint now = TimePoint(std::chrono::hours(1000));
  std::multiset<TimePoint> waiting;  // The deadlines of the waits under way.
};

}  // namespace Quillbay::Components::Files::Testing
