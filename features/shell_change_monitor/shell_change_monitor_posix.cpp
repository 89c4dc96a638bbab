// Host build: inotify in place of the Shell's notifications. Each given folder and every folder
// below it gets a watch for names created in it and names moved into it (the Shell's create and
// rename events) and for files written or changed in their attributes (its item updates); a
// folder that appears is watched in turn and reported as updated, so that what was put in it
// before its watch existed is still looked at. What the process itself reports through
// NotifyShellChange reaches every started monitor, as SHChangeNotify does on Windows.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "components/files/protocol/file_transfer_log.h"
#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::Components::Files {
namespace {

// A file is created before its content, times and attributes are copied: the Shell's "item
// updated" is the close after writing and the change of an attribute (the hidden attribute is
// an extended attribute here), so that a copy is looked at again once it is whole.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr std::size_t kReadBytes = 64 * 1024;

struct WatchedFolder {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

bool LeadsTo(const WatchedFolder& folder) {
  struct stat facts {};
  return lstat(folder.path.c_str(), &facts) == 0 && facts.st_dev == folder.device &&
         facts.st_ino == folder.inode;
}

bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto [folderEnd, pathAt] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

using Report = std::pair<std::filesystem::path, bool>;

// The process's notifications: each started monitor keeps an inbox here until it stops.
struct Inbox {
  std::mutex mutex;  // Guards reports and arrived.
  std::vector<Report> reports;
  std::function<void()> arrived;  // Told of each report kept.
};
// Held for ever: monitors may stop while the process exits.
struct Notifications {
  std::mutex mutex;  // Guards inboxes and watchedTrees; an inbox's own mutex is taken under it,
                     // never the reverse.
  std::set<Inbox*> inboxes;
  std::size_t watchedTrees = 0;  // Folder trees that started monitors watch through inotify.
};
Notifications& ProcessNotifications() {
  static auto* notifications = new Notifications;
  return *notifications;
}

// Bounds what a monitor that is not pumped keeps, as a window's message queue is bounded.
constexpr std::size_t kMaxInboxReports = 4096;

}  // namespace

std::size_t ProcessShellRegistrations() {
  Notifications& notifications = ProcessNotifications();
  std::lock_guard lock(notifications.mutex);
  return notifications.inboxes.size() + notifications.watchedTrees;
}

void NotifyShellChange(const std::filesystem::path& path, bool dirUpdated) {
  Notifications& notifications = ProcessNotifications();
  std::lock_guard lock(notifications.mutex);
  for (Inbox* inbox : notifications.inboxes) {
    std::lock_guard own(inbox->mutex);
    if (inbox->reports.size() >= kMaxInboxReports) continue;
    inbox->reports.emplace_back(path, dirUpdated);
    if (inbox->arrived) inbox->arrived();
  }
}

struct ShellChangeMonitor::Impl {
  std::vector<std::filesystem::path> roots;
  Inbox inbox;
  bool listening = false;                // The inbox is among the process's.
  bool windowOnly = false;               // Started by StartWindow: a window and nothing else.
  int descriptor = -1;                   // The inotify instance; -1 when not started.
  std::map<int, WatchedFolder> folders;  // By watch descriptor.
  std::size_t registrations = 0;
  Callback callback;

  bool Watch(const std::filesystem::path& folder) {
    const int watch = inotify_add_watch(descriptor, folder.c_str(), kWatchMask);
    if (watch < 0) return false;
    struct stat facts {};
    if (lstat(folder.c_str(), &facts) != 0) return false;
    // A folder watched again (moved within the tree) keeps its watch under its new path.
    folders[watch] = WatchedFolder{folder, facts.st_dev, facts.st_ino};
    return true;
  }

  // Watches `top` and every folder below it, links not followed; false when `top` itself
  // cannot be watched.
  bool WatchTree(const std::filesystem::path& top) {
    if (!Watch(top)) return false;
    std::error_code failure;
    auto entry = std::filesystem::recursive_directory_iterator(
        top, std::filesystem::directory_options::skip_permission_denied, failure);
    for (; !failure && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(failure)) {
      std::error_code kind;
      if (!entry->is_symlink(kind) && entry->is_directory(kind)) Watch(entry->path());
    }
    return true;
  }

  // A watched folder moved: when its path now leads elsewhere it left the tree, and every
  // watch below its old path goes with it.
  void Moved(int watch) {
    const auto found = folders.find(watch);
    if (found == folders.end() || LeadsTo(found->second)) return;
    const std::filesystem::path old = found->second.path;
    for (auto it = folders.begin(); it != folders.end();) {
      if (IsWithin(it->second.path, old) && !LeadsTo(it->second)) {
        inotify_rm_watch(descriptor, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Handle(const inotify_event& event,
              std::vector<std::pair<std::filesystem::path, bool>>& reports) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      LogFileTransfer("Shell notification monitor overflow; events lost", Network::kLogWarning);
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      folders.erase(event.wd);
      return;
    }
    if ((event.mask & IN_MOVE_SELF) != 0) {
      Moved(event.wd);
      return;
    }
    const auto found = folders.find(event.wd);
    if (found == folders.end() || event.len == 0) return;
    std::filesystem::path path = found->second.path / event.name;
    if ((event.mask & IN_ISDIR) != 0) {
      // A folder's own attributes changing says nothing about its content.
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) == 0) return;
      WatchTree(path);
      reports.emplace_back(std::move(path), true);
    } else {
      reports.emplace_back(std::move(path), false);
    }
  }
};

ShellChangeMonitor::ShellChangeMonitor(std::vector<std::filesystem::path> hostFolders)
    : impl(std::make_unique<Impl>()) {
  impl->roots = std::move(hostFolders);
}

ShellChangeMonitor::~ShellChangeMonitor() { Stop(); }

bool ShellChangeMonitor::Start(Callback callback, std::function<void()> arrived) {
  if (impl->descriptor >= 0) Stop();
  impl->callback = std::move(callback);
  impl->descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->descriptor < 0) return false;
  {
    Notifications& notifications = ProcessNotifications();
    std::lock_guard lock(notifications.mutex);
    {
      std::lock_guard own(impl->inbox.mutex);
      impl->inbox.arrived = std::move(arrived);
    }
    notifications.inboxes.insert(&impl->inbox);
    impl->listening = true;
    ++impl->registrations;
  }
  std::size_t trees = 0;
  for (const std::filesystem::path& root : impl->roots) {
    if (impl->WatchTree(root)) ++trees;
  }
  impl->registrations += trees;
  {
    Notifications& notifications = ProcessNotifications();
    std::lock_guard lock(notifications.mutex);
    notifications.watchedTrees += trees;
  }
  LogFileTransfer("Shell notification monitor started registrations=" +
                  std::to_string(impl->registrations));
  return impl->registrations > 0;
}

bool ShellChangeMonitor::StartWindow() {
  Stop();
  impl->windowOnly = true;
  return true;
}

void ShellChangeMonitor::Stop() {
  impl->windowOnly = false;
  if (impl->listening) {
    Notifications& notifications = ProcessNotifications();
    std::lock_guard lock(notifications.mutex);
    notifications.inboxes.erase(&impl->inbox);
    impl->listening = false;
    std::lock_guard own(impl->inbox.mutex);
    impl->inbox.reports.clear();
    impl->inbox.arrived = nullptr;
  }
  if (impl->descriptor >= 0) {
    close(impl->descriptor);  // Removes every watch.
    impl->descriptor = -1;
    impl->folders.clear();
    {
      Notifications& notifications = ProcessNotifications();
      std::lock_guard lock(notifications.mutex);
      // Every registration but the inbox's is a watched tree.
      notifications.watchedTrees -= impl->registrations - 1;
    }
    impl->registrations = 0;
    LogFileTransfer("Shell notification monitor stopped");
  }
  impl->callback = nullptr;
}

void ShellChangeMonitor::Pump() {
  if (impl->descriptor < 0) return;
  std::vector<Report> reports;
  alignas(inotify_event) char buffer[kReadBytes];
  for (;;) {
    const ssize_t length = read(impl->descriptor, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;  // EAGAIN: nothing is left.
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      impl->Handle(*event, reports);
    }
  }
  {
    std::lock_guard lock(impl->inbox.mutex);
    reports.insert(reports.end(), impl->inbox.reports.begin(), impl->inbox.reports.end());
    impl->inbox.reports.clear();
  }
  // The callback runs once the events are read, with no watch table in the middle of a change.
  for (const auto& [path, dirUpdated] : reports) {
    if (impl->callback) impl->callback(path, dirUpdated);
  }
}

void* ShellChangeMonitor::Window() const {
  return impl->descriptor >= 0 || impl->windowOnly ? impl.get() : nullptr;
}

std::size_t ShellChangeMonitor::Registrations() const { return impl->registrations; }

}  // namespace Quillbay::Components::Files
