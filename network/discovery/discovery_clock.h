#pragma once
// The steady clock of discovery and the waits that run on it, behind one small interface so
// that a test can move time by hand: the probe back-off, the resolve time-outs and the wait
// for a withdrawal are all measured on it.
//
// A waiter holds `lock` on the mutex that guards its condition, checks the condition, and
// calls WaitUntil; a notifier changes the condition and calls NotifyAll while it holds that
// same mutex. Both must go through the same clock: a test clock keeps its own list of waiters
// and does not see a bare condition_variable::notify_all.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Quillbay::Network {

using DiscoveryTime = std::chrono::steady_clock::time_point;

class DiscoveryClock {
 public:
  virtual ~DiscoveryClock() = default;

  virtual DiscoveryTime Now() const = 0;

  // Releases `lock`, waits until NotifyAll(wake) or until Now() reaches `deadline`, and
  // locks again. May return early; callers re-check their condition and the time.
  // DiscoveryTime::max() waits for a notification only.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         DiscoveryTime deadline) = 0;

  virtual void NotifyAll(std::condition_variable& wake) = 0;
};

// std::chrono::steady_clock and plain condition-variable waits.
std::shared_ptr<DiscoveryClock> MakeSteadyDiscoveryClock();

// The steady clock's nanosecond count in seconds.
double SteadySeconds();
double ToSteadySeconds(DiscoveryTime time);

// A manual-reset event whose waits are measured on a DiscoveryClock.
class DiscoveryEvent {
 public:
  DiscoveryEvent() = default;
  DiscoveryEvent(const DiscoveryEvent&) = delete;
  DiscoveryEvent& operator=(const DiscoveryEvent&) = delete;

  void Set(DiscoveryClock& clock);
  void Reset();
  bool IsSet();
  // True when the event was set within `timeout` of the clock.
  bool WaitFor(DiscoveryClock& clock, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex;  // Guards set.
  std::condition_variable changed;
  bool set = false;
};

}  // namespace Quillbay::Network
