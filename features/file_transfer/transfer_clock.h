#pragma once
// The monotonic clock of a file-transfer manager: the time its deadlines are set by and the
// waits that end at them. The product runs on the steady clock; tests put in a clock they move
// themselves, so that a 30-minute wait ends when the test says, without sleeping.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Quillbay::Components::Files {

class TransferClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~TransferClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits on `condition` (whose mutex `lock` holds) until it is notified, wakes on its own, or
  // this clock reaches `deadline`. Callers look at their state and the time again after every
  // return.
  virtual void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) = 0;
};

// std::chrono::steady_clock.
std::shared_ptr<TransferClock> SteadyTransferClock();

}  // namespace Quillbay::Components::Files
