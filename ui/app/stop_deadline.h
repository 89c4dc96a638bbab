#pragma once
// A bound on how long a stop may take: when the object still lives `budget` after it was made,
// `expired` runs on a thread of its own. At the end of the session Windows gives a program
// without a visible window 5 s after WM_ENDSESSION before it ends the process, so the tray's
// stop order runs under one of these, and what cannot finish in time is left to the next
// start's sweep (unheld staging folders) rather than to Windows' kill halfway through.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Quillbay::UI {

class StopDeadline {
 public:
  StopDeadline(std::chrono::milliseconds budget, std::function<void()> expired);
  // Cancels the deadline when it has not expired, and joins its thread.
  ~StopDeadline();
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

 private:
  std::mutex mutex;  // Guards done.
  std::condition_variable changed;
  bool done = false;  // The stop finished in time.
  std::thread thread;
};

}  // namespace Quillbay::UI
