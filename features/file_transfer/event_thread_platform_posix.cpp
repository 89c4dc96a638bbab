// The host build's event-thread platform: there is neither COM nor a Shell to register with,
// so no paste can be detected here. The thread is named, so that tools and tests can tell a
// manager's thread from the others.
#include <pthread.h>

#include "features/file_transfer/event_thread_platform.h"

namespace Quillbay::Features {
namespace {

class PosixEventThreadPlatform final : public EventThreadPlatform {
 public:
  bool EnterThread() override {
    pthread_setname_np(pthread_self(), "qb-file-events");
    return false;
  }
  void LeaveThread() override {}
  bool StartShellMonitor(ShellEventCallback) override { return false; }
  void PumpShellMonitor() override {}
  void StopShellMonitor() override {}
  void* MonitorWindow() override { return nullptr; }
  // The host's job threads wait in calls that look at their cancel flag themselves.
  void CancelBlockingIo(std::thread&) override {}
};

}  // namespace

std::unique_ptr<EventThreadPlatform> CreateEventThreadPlatform() {
  return std::make_unique<PosixEventThreadPlatform>();
}

}  // namespace Quillbay::Features
