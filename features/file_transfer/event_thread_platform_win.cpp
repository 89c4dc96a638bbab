// The event-thread platform on Windows: COM as a single-threaded apartment for the thread, and
// CancelSynchronousIo for job threads. The threads are MinGW's POSIX threads, whose Win32
// handle comes from pthread_gethandle. The Shell change monitor's message-only window reports
// where files appear and is also the window of the manager's clipboard listener.
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <pthread.h>

#include <utility>

#include "features/file_transfer/event_thread_platform.h"
#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::Features {
namespace {

class WindowsEventThreadPlatform final : public EventThreadPlatform {
 public:
  bool EnterThread() override {
    // S_FALSE (already initialised on this thread) must be balanced too.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void LeaveThread() override { CoUninitialize(); }
  bool StartShellMonitor(ShellEventCallback callback) override {
    return monitor.Start(std::move(callback));
  }
  void PumpShellMonitor() override { monitor.Pump(); }
  void StopShellMonitor() override { monitor.Stop(); }
  void* MonitorWindow() override { return monitor.Window(); }
  void CancelBlockingIo(std::thread& worker) override {
    if (!worker.joinable()) return;
    HANDLE thread = static_cast<HANDLE>(pthread_gethandle(worker.native_handle()));
    // Fails with ERROR_NOT_FOUND when the thread is not inside a blocking call: nothing to do.
    if (thread != nullptr) CancelSynchronousIo(thread);
  }

 private:
  Components::Files::ShellChangeMonitor monitor;
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform() {
  return std::make_unique<WindowsEventThreadPlatform>();
}

}  // namespace Quillbay::Features
