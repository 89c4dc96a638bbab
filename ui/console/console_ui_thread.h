#pragma once
// The peer console's stand-in for the tray's UI thread: a thread that owns a window for the
// clipboard listener, calls `timer` every 50 ms and `clipboardUpdate` for each clipboard change
// notification, and runs the start and stop work that the tray runs on its own UI thread.
// Windows: a message-only window with a 50 ms timer and a message loop, as the tray has.
// Host build: the process's in-memory clipboard tells its listening window of each change,
// and a wait stands in for the timer: 50 ms while `busy` says the timer has work, else until a
// clipboard update, a Wake or kIdleTick, after each of which `busy` is asked again.
// Wake, from any thread, has the thread call `wake` at once (a posted message on Windows).

#include <chrono>
#include <functional>
#include <memory>

namespace Quillbay::UI {

class ConsoleUiThread {
 public:
  static constexpr std::chrono::milliseconds kTick{50};
  // The host build's longest wait for a timer with nothing to do: a guard, as every source of
  // work wakes the thread.
  static constexpr std::chrono::seconds kIdleTick{1};

  struct Handlers {
    std::function<bool(void* window)> start;  // First; false ends the thread.
    std::function<void()> timer;
    std::function<void()> clipboardUpdate;
    std::function<void()> stop;  // Last, after a successful start.
    std::function<void()> wake;  // After each Wake; may be empty.
    // On the thread, between rounds: whether `timer` has work on its next tick. Empty: always.
    // Work that comes from elsewhere must come with a Wake or a clipboard update. The Windows
    // build keeps its 50 ms timer and does not ask.
    std::function<bool()> busy;
    // The host build's wait while `busy` says no; tests lengthen it.
    std::chrono::steady_clock::duration idleTick = kIdleTick;
  };

  ConsoleUiThread();
  ~ConsoleUiThread();  // Stop.
  ConsoleUiThread(const ConsoleUiThread&) = delete;
  ConsoleUiThread& operator=(const ConsoleUiThread&) = delete;

  // Starts the thread and returns the result of `start` there (false too when no window could
  // be made). Once only.
  bool Start(Handlers handlers);
  // Runs `stop` on the thread, ends it and joins it. Idempotent.
  void Stop();
  // Any thread: `wake` runs on the thread soon, once for any number of calls before it runs.
  void Wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace Quillbay::UI
