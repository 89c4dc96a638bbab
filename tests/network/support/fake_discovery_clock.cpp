#include "tests/network/support/fake_discovery_clock.h"

#include <algorithm>

namespace Quillbay::Testing {
namespace {

constexpr std::chrono::seconds kHangGuard(20);

}  // namespace

Network::DiscoveryTime FakeDiscoveryClock::Now() const {
  std::lock_guard lock(mutex);
  return now;
}

void FakeDiscoveryClock::WaitUntil(std::unique_lock<std::mutex>& lock,
                                   std::condition_variable& wake, Network::DiscoveryTime deadline) {
  Waiter self{&wake, deadline};
  std::unique_lock own(mutex);
  if (now >= deadline) return;
  // Registered while the caller still holds its lock: a notifier, which must hold that lock,
  // cannot slip in between the caller's check and this registration.
  waiters.push_back(&self);
  deadlines.push_back(deadline);
  changed.notify_all();
  lock.unlock();
  changed.wait(own, [&] { return self.notified || now >= self.deadline; });
  waiters.remove(&self);
  own.unlock();
  lock.lock();
}

void FakeDiscoveryClock::NotifyAll(std::condition_variable& wake) {
  std::lock_guard lock(mutex);
  for (Waiter* waiter : waiters) {
    if (waiter->wake == &wake) waiter->notified = true;
  }
  changed.notify_all();
}

void FakeDiscoveryClock::AdvanceTo(Network::DiscoveryTime time) {
  std::lock_guard lock(mutex);
  now = time;
  changed.notify_all();
}

void FakeDiscoveryClock::Advance(std::chrono::nanoseconds step) {
  std::lock_guard lock(mutex);
  now += step;
  changed.notify_all();
}

bool FakeDiscoveryClock::AwaitWaiter(Network::DiscoveryTime deadline) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kHangGuard, [&] {
    return std::any_of(waiters.begin(), waiters.end(),
                       [&](const Waiter* waiter) { return waiter->deadline == deadline; });
  });
}

bool FakeDiscoveryClock::AwaitWaitCount(std::size_t count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, kHangGuard,
                          [&] { return deadlines.size() >= count && !waiters.empty(); });
}

std::vector<Network::DiscoveryTime> FakeDiscoveryClock::Deadlines() const {
  std::lock_guard lock(mutex);
  return deadlines;
}

}  // namespace Quillbay::Testing
