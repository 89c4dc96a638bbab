// Win32: the hub's thread is a COM single-threaded apartment (the Shell's item lists are read
// there) that owns the monitor's message-only window and waits for its messages and for a
// manual-reset event that asks it to stop.
#include <windows.h>
// After windows.h.
#include <objbase.h>

#include "features/shell_change_monitor/shell_watch_hub.h"

namespace Quillbay::Components::Files {

void ShellWatchHub::Run() {
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ShellChangeMonitor monitor;
  const bool ok =
      stop != nullptr && monitor.Start([this](const std::filesystem::path& path, bool dirUpdated) {
        Deliver(path, dirUpdated);
      });
  {
    std::lock_guard lock(mutex);
    stopSignal = stop;
    started = ok;
    state = State::kRunning;
  }
  changed.notify_all();
  // Without a registration nothing will come: the thread waits only to be stopped.
  while (stop != nullptr) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, ok ? QS_ALLINPUT : 0);
    if (woken != WAIT_OBJECT_0 + 1) break;
    // The monitor's window is the thread's only one.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  monitor.Stop();
  {
    std::lock_guard lock(mutex);
    stopSignal = nullptr;
  }
  if (stop != nullptr) CloseHandle(stop);
  if (com) CoUninitialize();
}

void ShellWatchHub::WakeForStop() {
  if (stopSignal != nullptr) SetEvent(static_cast<HANDLE>(stopSignal));
}

}  // namespace Quillbay::Components::Files
