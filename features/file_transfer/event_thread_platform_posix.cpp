// The host build's event-thread platform: no COM, and a Shell change monitor (or the process's
// shared Shell watch) that receives what this process reports with NotifyShellChange, as a
// process under Wine receives only its own SHChangeNotify calls, and wakes the event thread
// for each, as the process's in-memory
// clipboard does for each change while the manager listens. The thread is named, so that tools
// and tests can tell a manager's thread from the others.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "components/clipboard/memory_clipboard.h"
#include "features/file_transfer/event_thread_platform.h"
#include "features/shell_change_monitor/shell_change_monitor.h"
#include "features/shell_change_monitor/shell_watch_listener.h"

namespace Quillbay::Components::Files {
namespace {

// The wait between rounds, shared with the clipboard's wake so that it may outlive the platform.
struct WakeState {
  std::mutex mutex;  // Guards woken.
  std::condition_variable condition;
  bool woken = false;

  void WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    condition.wait_until(lock, deadline, [this] { return woken; });
    woken = false;
  }
  void Wake() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    condition.notify_all();
  }
};

class PosixEventThreadPlatform final : public EventThreadPlatform {
 public:
  explicit PosixEventThreadPlatform(std::shared_ptr<Components::Files::ShellWatchHub> shellWatch)
      : shellWatch(std::move(shellWatch)) {}

  bool EnterThread() override {
    pthread_setname_np(pthread_self(), "qb-file-events");
    return false;
  }
  void LeaveThread() override {}
  bool StartShellMonitor(ShellEventCallback callback) override {
    bool started = false;
    if (shellWatch) {
      // The token still stands for the window of the clipboard listener.
      started = monitor.StartWindow() && listener.Start(*shellWatch, std::move(callback));
    } else {
      // What the process reports ends the event thread's wait, as a posted event does.
      started = monitor.Start(std::move(callback), [this] { Wake(); });
    }
    if (monitor.Window() != nullptr) {
      // A clipboard change reaches the manager's listener as WM_CLIPBOARDUPDATE would. The
      // clipboard may call a wake it took just before this platform went: it holds only the
      // shared wake state.
      Components::ProcessMemoryClipboard()->SetListenerWake(
          monitor.Window(), [weak = std::weak_ptr<WakeState>(wakeState)] {
            if (const std::shared_ptr<WakeState> state = weak.lock()) state->Wake();
          });
    }
    return started;
  }
  void PumpShellMonitor() override {
    monitor.Pump();
    listener.Pump();
  }
  void StopShellMonitor() override {
    listener.Stop();
    if (monitor.Window() != nullptr) {
      Components::ProcessMemoryClipboard()->SetListenerWake(monitor.Window(), {});
    }
    monitor.Stop();
  }
  void WaitForWork(std::chrono::steady_clock::time_point deadline) override {
    wakeState->WaitUntil(deadline);
  }
  void Wake() override { wakeState->Wake(); }
  bool ClipboardChangesWake() const override { return true; }
  void* MonitorWindow() override { return monitor.Window(); }
  // The host's job threads wait in calls that look at their cancel flag themselves.
  void CancelBlockingIo(std::thread&) override {}

 private:
  // No folder is watched through inotify: a recursive watch over a whole home folder costs
  // seconds and a watch per folder for every session.
  const std::shared_ptr<WakeState> wakeState = std::make_shared<WakeState>();
  Components::Files::ShellChangeMonitor monitor;
  const std::shared_ptr<Components::Files::ShellWatchHub> shellWatch;  // May be null.
  // What the process's watch reports, for the next pump; it wakes the thread's wait.
  Components::Files::ShellWatchListener listener{[weak = std::weak_ptr<WakeState>(wakeState)] {
    if (const std::shared_ptr<WakeState> state = weak.lock()) state->Wake();
  }};
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform(
    std::shared_ptr<Components::Files::ShellWatchHub> shellWatch) {
  return std::make_unique<PosixEventThreadPlatform>(std::move(shellWatch));
}

}  // namespace Quillbay::Components::Files
