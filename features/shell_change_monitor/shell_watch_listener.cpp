#include "features/shell_change_monitor/shell_watch_listener.h"

namespace Quillbay::Components::Files {

bool ShellWatchListener::Start(ShellWatchHub& hub, ShellChangeMonitor::Callback given) {
  Stop();
  callback = std::move(given);
  bool watching = false;
  subscription = hub.Subscribe([inbox = inbox](const std::filesystem::path& path,
                                               bool dirUpdated) { inbox->Add(path, dirUpdated); },
                               watching);
  return watching;
}

void ShellWatchListener::Pump() {
  for (const auto& [path, dirUpdated] : inbox->Take()) {
    if (callback) callback(path, dirUpdated);
  }
}

void ShellWatchListener::Stop() {
  subscription.reset();
  inbox->Take();
  callback = nullptr;
}

void ShellWatchListener::Inbox::Add(const std::filesystem::path& path, bool dirUpdated) {
  {
    std::lock_guard lock(mutex);
    if (reports.size() >= kMaxReports) return;
    reports.emplace_back(path, dirUpdated);
  }
  if (wake) wake();
}

std::vector<std::pair<std::filesystem::path, bool>> ShellWatchListener::Inbox::Take() {
  std::lock_guard lock(mutex);
  return std::exchange(reports, {});
}

}  // namespace Quillbay::Components::Files
