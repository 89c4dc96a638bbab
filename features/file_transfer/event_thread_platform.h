#pragma once
// What a file-transfer manager's event thread needs of the platform: COM for the thread (the
// Shell and the clipboard want a single-threaded apartment), the Shell change monitor that
// reports where files appear, and a way to unblock a job thread that waits inside a system
// call. Windows: event_thread_platform_win.cpp. Host build: event_thread_platform_posix.cpp,
// where there is no COM and the monitor receives the process's own Shell notifications. Tests
// put in their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace Quillbay::Features {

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
};

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform();

}  // namespace Quillbay::Features
