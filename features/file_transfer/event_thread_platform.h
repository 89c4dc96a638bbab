#pragma once
// What a file-transfer manager's event thread needs of the platform: COM for the thread (the
// Shell and the clipboard want a single-threaded apartment), the Shell change monitor that
// reports where files appear, and a way to unblock a job thread that waits inside a system
// call, and the wait of the event thread between its rounds, which the Shell monitor's input
// ends as a posted event does. Windows: event_thread_platform_win.cpp. Host build:
// event_thread_platform_posix.cpp, where there is no COM and the monitor receives the
// process's own Shell notifications. Tests put in their own.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "features/shell_change_monitor/shell_watch_hub.h"

namespace Quillbay::Components::Files {

class EventThreadPlatform {
 public:
  // A created, renamed or updated item, and whether it is a folder whose content changed.
  using ShellEventCallback =
      std::function<void(const std::filesystem::path& path, bool dirUpdated)>;

  virtual ~EventThreadPlatform() = default;

  // First and last on the event thread. EnterThread returns whether LeaveThread has
  // anything to undo.
  virtual bool EnterThread() = 0;
  virtual void LeaveThread() = 0;

  // On the event thread: starts reporting Shell events through `callback`, which runs on this
  // thread while the monitor is pumped; false when no registration works.
  virtual bool StartShellMonitor(ShellEventCallback callback) = 0;
  // Delivers the Shell events waiting for the monitor.
  virtual void PumpShellMonitor() = 0;
  // Harmless when not started.
  virtual void StopShellMonitor() = 0;
  // The monitor's message-only window, on which the clipboard listener also goes; null while
  // none exists.
  virtual void* MonitorWindow() = 0;

  // From the event thread: makes a blocking system call of `worker` (a job thread) return.
  virtual void CancelBlockingIo(std::thread& worker) = 0;

  // On the event thread, between rounds: waits until Wake is called, the Shell monitor has
  // input waiting, or `deadline` comes; it may return sooner. A Wake that came since the last
  // wait ended ends this one at once, so none is lost. This default knows no monitor input.
  virtual void WaitForWork(std::chrono::steady_clock::time_point deadline);
  // From any thread: ends the event thread's current WaitForWork, or its next one.
  virtual void Wake();
  // Whether a change of the clipboard ends WaitForWork through the clipboard listener on the
  // monitor's window (Windows: WM_CLIPBOARDUPDATE; host build: the in-memory clipboard's wake
  // for that window). Where it does not, the tick compares the clipboard's sequence number on
  // every retry step while file transfer is ready, as the listener would have told it.
  virtual bool ClipboardChangesWake() const { return false; }

 private:
  std::mutex wakeMutex;  // Guards woken.
  std::condition_variable wakeCondition;
  bool woken = false;
};

// The platform's own. With `shellWatch`, the Shell is heard through that watch of the process,
// shared with the other managers, and the monitor's window registers for nothing; without, the
// monitor registers for itself.
std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform(
    std::shared_ptr<Components::Files::ShellWatchHub> shellWatch = nullptr);

}  // namespace Quillbay::Components::Files
