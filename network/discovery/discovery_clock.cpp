#include "network/discovery/discovery_clock.h"

namespace Quillbay::Network {
namespace {

class SteadyDiscoveryClock final : public DiscoveryClock {
 public:
  DiscoveryTime Now() const override { return std::chrono::steady_clock::now(); }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 DiscoveryTime deadline) override {
    // wait_until with time_point::max() overflows inside some standard libraries.
    if (deadline == DiscoveryTime::max()) {
      wake.wait(lock);
    } else {
      wake.wait_until(lock, deadline);
    }
  }

  void NotifyAll(std::condition_variable& wake) override { wake.notify_all(); }
};

}  // namespace

std::shared_ptr<DiscoveryClock> MakeSteadyDiscoveryClock() {
  return std::make_shared<SteadyDiscoveryClock>();
}

double ToSteadySeconds(DiscoveryTime time) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch())
                 .count()) /
         1e9;
}

double SteadySeconds() { return ToSteadySeconds(std::chrono::steady_clock::now()); }

void DiscoveryEvent::Set(DiscoveryClock& clock) {
  // Notified under the lock: a waiter that sees `set` may free the event at once.
  std::lock_guard lock(mutex);
  set = true;
  clock.NotifyAll(changed);
}

void DiscoveryEvent::Reset() {
  std::lock_guard lock(mutex);
  set = false;
}

bool DiscoveryEvent::IsSet() {
  std::lock_guard lock(mutex);
  return set;
}

bool DiscoveryEvent::WaitFor(DiscoveryClock& clock, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  const DiscoveryTime deadline = clock.Now() + timeout;
  while (!set && clock.Now() < deadline) clock.WaitUntil(lock, changed, deadline);
  return set;
}

}  // namespace Quillbay::Network
