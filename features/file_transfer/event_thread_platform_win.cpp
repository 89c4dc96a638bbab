// The event-thread platform on Windows: COM as a single-threaded apartment for the thread, and
// CancelSynchronousIo for job threads. The threads are MinGW's POSIX threads, whose Win32
// handle comes from pthread_gethandle. The monitor's message-only window is the window of the
// manager's clipboard listener and, without the process's shared Shell watch, registers for
// the Shell's reports itself; with it, the watch's thread hands the reports over and sets the
// wake-up event. Between rounds the thread waits for a message as well as for that event, so
// that the Shell's reports and clipboard updates are taken as soon as they come.
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "features/file_transfer/event_thread_platform.h"
#include "features/shell_change_monitor/shell_change_monitor.h"
#include "features/shell_change_monitor/shell_watch_listener.h"

namespace Quillbay::Components::Files {
namespace {

class WindowsEventThreadPlatform final : public EventThreadPlatform {
 public:
  // Auto-reset: a Wake ends one wait, the current or the next.
  explicit WindowsEventThreadPlatform(std::shared_ptr<Components::Files::ShellWatchHub> shellWatch)
      : wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        shellWatch(std::move(shellWatch)) {}
  ~WindowsEventThreadPlatform() override {
    if (wakeEvent != nullptr) CloseHandle(wakeEvent);
  }
  WindowsEventThreadPlatform(const WindowsEventThreadPlatform&) = delete;
  WindowsEventThreadPlatform& operator=(const WindowsEventThreadPlatform&) = delete;

  bool EnterThread() override {
    // S_FALSE (already initialised on this thread) must be balanced too.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void LeaveThread() override { CoUninitialize(); }
  bool StartShellMonitor(ShellEventCallback callback) override {
    if (!shellWatch) return monitor.Start(std::move(callback));
    // The window still listens for clipboard updates and owns the marker written.
    return monitor.StartWindow() && listener.Start(*shellWatch, std::move(callback));
  }
  void PumpShellMonitor() override {
    monitor.Pump();
    listener.Pump();
  }
  void StopShellMonitor() override {
    listener.Stop();
    monitor.Stop();
  }
  void* MonitorWindow() override { return monitor.Window(); }
  void CancelBlockingIo(std::thread& worker) override {
    if (!worker.joinable()) return;
    HANDLE thread = static_cast<HANDLE>(pthread_gethandle(worker.native_handle()));
    // Fails with ERROR_NOT_FOUND when the thread is not inside a blocking call: nothing to do.
    if (thread != nullptr) CancelSynchronousIo(thread);
  }

  void WaitForWork(std::chrono::steady_clock::time_point deadline) override {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Without a wake-up event a posted event is seen within a poll's time.
    const long long longest = wakeEvent != nullptr ? kLongestWaitMs : kPollWithoutEventMs;
    const DWORD timeout =
        left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), longest));
    // Without MWMO_INPUTAVAILABLE only messages that came since the last pump end the wait: one
    // left in the queue for a window that is not pumped cannot make the loop spin.
    MsgWaitForMultipleObjectsEx(wakeEvent != nullptr ? 1 : 0,
                                wakeEvent != nullptr ? &wakeEvent : nullptr, timeout, QS_ALLINPUT,
                                0);
  }
  void Wake() override {
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
  }
  bool ClipboardChangesWake() const override { return true; }

 private:
  // Below INFINITE; the caller waits again when its deadline is further.
  static constexpr long long kLongestWaitMs = 24LL * 60 * 60 * 1000;
  static constexpr long long kPollWithoutEventMs = 50;

  HANDLE wakeEvent;
  Components::Files::ShellChangeMonitor monitor;
  const std::shared_ptr<Components::Files::ShellWatchHub> shellWatch;  // May be null.
  // What the process's watch reports, for the next pump; it wakes the thread's wait.
  Components::Files::ShellWatchListener listener{[event = wakeEvent] {
    if (event != nullptr) SetEvent(event);
  }};
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform(
    std::shared_ptr<Components::Files::ShellWatchHub> shellWatch) {
  return std::make_unique<WindowsEventThreadPlatform>(std::move(shellWatch));
}

}  // namespace Quillbay::Components::Files
