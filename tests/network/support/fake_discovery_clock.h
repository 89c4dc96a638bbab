#pragma once
// A discovery clock that moves only when the test moves it. Waiters block until they are
// notified through the clock or the test advances time to their deadline; the test can see
// which deadlines are being waited for and wait (with a hang guard) until one is.

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

#include "network/discovery/discovery_clock.h"

namespace Quillbay::Testing {

class FakeDiscoveryClock final : public Network::DiscoveryClock {
 public:
  // Far from zero, so that "now minus a little" is still a valid time.
  static constexpr Network::DiscoveryTime kStart = Network::DiscoveryTime(std::chrono::hours(100));

  Network::DiscoveryTime Now() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 Network::DiscoveryTime deadline) override;
  void NotifyAll(std::condition_variable& wake) override;

  void AdvanceTo(Network::DiscoveryTime time);
  void Advance(std::chrono::nanoseconds step);

  // True once some thread waits for exactly `deadline`; false after the hang guard.
  bool AwaitWaiter(Network::DiscoveryTime deadline);
  // True once some thread waits for a notification only (no deadline).
  bool AwaitUntimedWaiter() { return AwaitWaiter(Network::DiscoveryTime::max()); }
  // True once `count` waits have begun and one of them is going on.
  bool AwaitWaitCount(std::size_t count);
  // Every deadline waited for so far, in order; max() for a wait without one.
  std::vector<Network::DiscoveryTime> Deadlines() const;

 private:
  struct Waiter {
    const std::condition_variable* wake;
    Network::DiscoveryTime deadline;
    bool notified = false;
  };

  mutable std::mutex mutex;  // Guards now, waiters and deadlines.
  std::condition_variable changed;
  Network::DiscoveryTime now = kStart;
  std::list<Waiter*> waiters;
  std::vector<Network::DiscoveryTime> deadlines;
};

}  // namespace Quillbay::Testing
