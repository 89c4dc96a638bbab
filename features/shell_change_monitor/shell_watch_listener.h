#pragma once
// One thread's share of the process's Shell watch (shell_watch_hub.h): the hub's thread adds
// each report to an inbox and wakes the listening thread, which takes them all when it pumps,
// so that its callback runs on its own thread as a monitor of its own would have run it. The
// inbox is bounded as a window's message queue is.
//
// Started, pumped and stopped on the listening thread; the inbox is thread-safe.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "features/shell_change_monitor/shell_watch_hub.h"

namespace Quillbay::Components::Files {

class ShellWatchListener {
 public:
  // `wake` (may be empty) is called on the hub's thread after each report kept.
  explicit ShellWatchListener(std::function<void()> wake)
      : inbox(std::make_shared<Inbox>(std::move(wake))) {}
  ShellWatchListener(const ShellWatchListener&) = delete;
  ShellWatchListener& operator=(const ShellWatchListener&) = delete;

  // Subscribes to `hub`, whose reports go to `callback` from the next Pump on; true when the
  // watch holds at least one registration.
  bool Start(ShellWatchHub& hub, ShellChangeMonitor::Callback callback);
  // Hands every report that came to the callback.
  void Pump();
  // Ends the subscription; no report comes afterwards. Harmless when not started.
  void Stop();

 private:
  struct Inbox {
    explicit Inbox(std::function<void()> wake) : wake(std::move(wake)) {}
    void Add(const std::filesystem::path& path, bool dirUpdated);
    std::vector<std::pair<std::filesystem::path, bool>> Take();

    static constexpr std::size_t kMaxReports = 4096;
    const std::function<void()> wake;
    std::mutex mutex;  // Guards reports.
    std::vector<std::pair<std::filesystem::path, bool>> reports;
  };

  // Shared with the hub's callback, which may outlive nothing: the subscription's end waits
  // for a call under way.
  const std::shared_ptr<Inbox> inbox;
  std::unique_ptr<ShellWatchHub::Subscription> subscription;
  ShellChangeMonitor::Callback callback;
};

}  // namespace Quillbay::Components::Files
