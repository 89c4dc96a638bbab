/*
 * Fans the reports of one Shell monitor out to many subscribers. The first Subscribe starts the
 * thread and waits until its monitor has started; each report then reaches Deliver, which runs
 * copies of the callbacks without holding the mutex. One condition variable announces both the end
 * of starting and the end of calls.
 */
#include "features/shell_change_monitor/shell_watch_hub.h"

#include <utility>

namespace Quillbay::Components::Files {

ShellWatchHub::Subscription::~Subscription() {
  if (const std::shared_ptr<ShellWatchHub> alive = hub.lock()) alive->Unsubscribe(id);
}

ShellWatchHub::~ShellWatchHub() {
  {
    std::unique_lock lock(mutex);
    // WakeForStop needs the stopSignal that Run sets while starting.
    changed.wait(lock, [this] { return state != State::kStarting; });
    if (state == State::kRunning) {
      state = State::kStopping;
      WakeForStop();
    }
  }
  if (thread.joinable()) thread.join();
}

std::unique_ptr<ShellWatchHub::Subscription> ShellWatchHub::Subscribe(Callback callback,
                                                                      bool& watching) {
  std::unique_lock lock(mutex);
  watching = StartLocked(lock);
  const std::uint64_t id = nextId++;
  callbacks.emplace(id, std::move(callback));
  lock.unlock();
  return std::make_unique<Subscription>(weak_from_this(), id);
}

void ShellWatchHub::Unsubscribe(std::uint64_t id) {
  std::unique_lock lock(mutex);
  callbacks.erase(id);
  changed.wait(lock, [&] { return !calling.contains(id); });
}

bool ShellWatchHub::StartLocked(std::unique_lock<std::mutex>& lock) {
  if (state == State::kIdle) {
    state = State::kStarting;
    thread = std::thread([this] { Run(); });
  }
  changed.wait(lock, [this] { return state != State::kStarting; });
  return started;
}

void ShellWatchHub::Deliver(const std::filesystem::path& path, bool dirUpdated) {
  std::vector<std::pair<std::uint64_t, Callback>> told;
  {
    std::lock_guard lock(mutex);
    for (const auto& [id, callback] : callbacks) {
      told.emplace_back(id, callback);
      // Counted under the same lock as the copy, so an Unsubscribe that comes before the call
      // itself also waits. A callback must not end its own subscription: it would wait for itself.
      ++calling[id];
    }
  }
  for (const auto& [id, callback] : told) {
    callback(path, dirUpdated);
    std::lock_guard lock(mutex);
    if (--calling[id] == 0) calling.erase(id);
  }
  changed.notify_all();
}

}  // namespace Quillbay::Components::Files
