// The wait between an event thread's rounds for platforms whose Shell monitor needs no waking
// of its own: a flag and a condition variable.
#include "features/file_transfer/event_thread_platform.h"

namespace Quillbay::Components::Files {

void EventThreadPlatform::WaitForWork(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(wakeMutex);
  wakeCondition.wait_until(lock, deadline, [this] { return woken; });
  woken = false;
}

void EventThreadPlatform::Wake() {
  {
    std::lock_guard lock(wakeMutex);
    woken = true;
  }
  wakeCondition.notify_all();
}

}  // namespace Quillbay::Components::Files
