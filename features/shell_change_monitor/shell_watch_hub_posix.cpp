// Host build: the hub's thread waits for the process's NotifyShellChange reports, which the
// monitor's arrival callback announces, and pumps the monitor for each.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "features/shell_change_monitor/shell_watch_hub.h"

namespace Quillbay::Components::Files {
namespace {

struct Wait {
  std::mutex mutex;  // Guards pending and stop.
  std::condition_variable condition;
  bool pending = false;
  bool stop = false;
};

}  // namespace

void ShellWatchHub::Run() {
  // Named, so that tools and tests tell it from the managers' threads, whose name it inherits.
  pthread_setname_np(pthread_self(), "qb-shell-watch");
  Wait wait;
  ShellChangeMonitor monitor;
  const bool ok = monitor.Start(
      [this](const std::filesystem::path& path, bool dirUpdated) { Deliver(path, dirUpdated); },
      [&wait] {
        // Notified under the lock: once the hub's thread sees `stop` it destroys `wait`, so
        // no notify may still be on its way to the condition then.
        std::lock_guard lock(wait.mutex);
        wait.pending = true;
        wait.condition.notify_all();
      });
  {
    std::lock_guard lock(mutex);
    stopSignal = &wait;
    started = ok;
    state = State::kRunning;
  }
  changed.notify_all();
  for (;;) {
    {
      std::unique_lock lock(wait.mutex);
      wait.condition.wait(lock, [&wait] { return wait.pending || wait.stop; });
      if (wait.stop) break;
      wait.pending = false;
    }
    monitor.Pump();
  }
  // The monitor leaves the process's notifications before `wait` goes.
  monitor.Stop();
}

void ShellWatchHub::WakeForStop() {
  auto* wait = static_cast<Wait*>(stopSignal);
  // Under the lock, as above: the thread leaves and destroys `wait` as soon as it sees `stop`.
  std::lock_guard lock(wait->mutex);
  wait->stop = true;
  wait->condition.notify_all();
}

}  // namespace Quillbay::Components::Files
