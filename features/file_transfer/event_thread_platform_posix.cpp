// The host build's event-thread platform: no COM, and a Shell change monitor that receives
// what this process reports with NotifyShellChange, as a process under Wine receives only its
// own SHChangeNotify calls, and wakes the event thread for each. The thread is named, so that
// tools and tests can tell a manager's thread from the others.
#include <pthread.h>

#include <utility>

#include "features/file_transfer/event_thread_platform.h"
#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::Features {
namespace {

class PosixEventThreadPlatform final : public EventThreadPlatform {
 public:
  bool EnterThread() override {
    pthread_setname_np(pthread_self(), "qb-file-events");
    return false;
  }
  void LeaveThread() override {}
  bool StartShellMonitor(ShellEventCallback callback) override {
    // What the process reports ends the event thread's wait, as a posted event does.
    return monitor.Start(std::move(callback), [this] { Wake(); });
  }
  void PumpShellMonitor() override { monitor.Pump(); }
  void StopShellMonitor() override { monitor.Stop(); }
  void* MonitorWindow() override { return monitor.Window(); }
  // The host's job threads wait in calls that look at their cancel flag themselves.
  void CancelBlockingIo(std::thread&) override {}

 private:
  // No folder is watched through inotify: a recursive watch over a whole home folder costs
  // seconds and a watch per folder for every session.
  Components::Files::ShellChangeMonitor monitor;
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform() {
  return std::make_unique<PosixEventThreadPlatform>();
}

}  // namespace Quillbay::Features
