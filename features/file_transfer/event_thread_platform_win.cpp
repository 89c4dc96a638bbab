// The event-thread platform on Windows: COM as a single-threaded apartment for the thread, and
// CancelSynchronousIo for job threads. The threads are MinGW's POSIX threads, whose Win32
// handle comes from pthread_gethandle.
//
// No Shell change monitor is built into the program yet; without one no paste can be
// detected, and the manager says so in its status.
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <pthread.h>

#include "features/file_transfer/event_thread_platform.h"

namespace Quillbay::Features {
namespace {

class WindowsEventThreadPlatform final : public EventThreadPlatform {
 public:
  bool EnterThread() override {
    // S_FALSE (already initialised on this thread) must be balanced too.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  void LeaveThread() override { CoUninitialize(); }
  bool StartShellMonitor(ShellEventCallback) override { return false; }
  void PumpShellMonitor() override {}
  void StopShellMonitor() override {}
  void* MonitorWindow() override { return nullptr; }
  void CancelBlockingIo(std::thread& worker) override {
    if (!worker.joinable()) return;
    HANDLE thread = static_cast<HANDLE>(pthread_gethandle(worker.native_handle()));
    // Fails with ERROR_NOT_FOUND when the thread is not inside a blocking call: nothing to do.
    if (thread != nullptr) CancelSynchronousIo(thread);
  }
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform() {
  return std::make_unique<WindowsEventThreadPlatform>();
}

}  // namespace Quillbay::Features
