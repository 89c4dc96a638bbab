#include "ui/app/stop_deadline.h"

#include <utility>

namespace Quillbay::UI {

StopDeadline::StopDeadline(std::chrono::milliseconds budget, std::function<void()> expired) {
  thread = std::thread([this, budget, expired = std::move(expired)] {
    {
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, budget, [this] { return done; })) return;
    }
    if (expired) expired();
  });
}

StopDeadline::~StopDeadline() {
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  thread.join();
}

}  // namespace Quillbay::UI
