#pragma once
// The reports of the process's Shell watch (shell_watch_hub.h) for one thread that pumps
// them: the hub's thread adds each report and wakes that thread, which takes them all when it
// pumps, so that its callback runs on its own thread as a monitor of its own would have run
// it. Bounded as a window's message queue is. Thread-safe.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Quillbay::Components::Files {

class ShellReportInbox {
 public:
  using Report = std::pair<std::filesystem::path, bool>;  // The path and dirUpdated.

  // `wake` (may be empty) is called on the adding thread after each report kept.
  explicit ShellReportInbox(std::function<void()> wake) : wake(std::move(wake)) {}

  void Add(const std::filesystem::path& path, bool dirUpdated) {
    {
      std::lock_guard lock(mutex);
      if (reports.size() >= kMaxReports) return;
      reports.emplace_back(path, dirUpdated);
    }
    if (wake) wake();
  }
  std::vector<Report> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(reports, {});
  }

 private:
  static constexpr std::size_t kMaxReports = 4096;

  const std::function<void()> wake;
  std::mutex mutex;  // Guards reports.
  std::vector<Report> reports;
};

}  // namespace Quillbay::Components::Files
