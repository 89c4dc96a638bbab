#pragma once
// Tells the file-transfer manager where files appear on this computer, so that it can find a
// pasted copy of the paste marker wherever the user pasted it.
//
// Windows: a message-only window of the class "QuillbayFileShell", registered for the Shell's
// change notifications (items created, renamed and updated, folders updated) on the Desktop and
// on every fixed and removable drive present at Start. Host build: the same interface over
// inotify, recursive over the folders given at construction (files created in them, moved into
// them, written or changed in their attributes, and each folder that appears in them, reported
// as updated), so that a paste made by another process is seen as Explorer's is; and, in place
// of the Shell's own registration, every NotifyShellChange of the process.
//
// Created, started, pumped and stopped on one thread (the manager's event thread, a COM
// single-threaded apartment on Windows); the callback runs on that thread, inside Pump. Not
// copyable.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace Quillbay::Components::Files {

// What Explorer does after a paste: tells the Shell that `path` was created (`dirUpdated`
// false) or that the folder `path` changed. Windows: SHChangeNotify (SHCNE_CREATE or
// SHCNE_UPDATEDIR), which every monitor registered for the path's drive receives (under Wine,
// only those of this process). Host build: every started monitor of this process receives it.
// Any thread.
void NotifyShellChange(const std::filesystem::path& path, bool dirUpdated);

// How many Shell registrations the started monitors of this process hold (on the host build,
// each monitor that hears the process's notifications holds one, and each watched folder tree
// one more). Any thread.
std::size_t ProcessShellRegistrations();

class ShellChangeMonitor {
 public:
  // A reported path, and whether it is a folder whose content changed (then the folder is
  // reported, not what changed in it).
  using Callback = std::function<void(const std::filesystem::path& path, bool dirUpdated)>;

  // `hostFolders`: what the host build watches; the windows build registers the Desktop and
  // the drives and ignores them.
  explicit ShellChangeMonitor(std::vector<std::filesystem::path> hostFolders = {});
  ~ShellChangeMonitor();  // Stops.
  ShellChangeMonitor(const ShellChangeMonitor&) = delete;
  ShellChangeMonitor& operator=(const ShellChangeMonitor&) = delete;

  // Replaces the callback, creates the window and registers; true when at least one
  // registration succeeded. Logs "Shell notification monitor started registrations=N".
  // `arrived` (may be empty) is called, on the notifying thread, for each of the process's
  // NotifyShellChange reports that waits for Pump on the host build, so that a thread that
  // sleeps between pumps can be woken; what inotify reports waits for the next Pump. On
  // Windows it is not used: the window's messages wake a thread that waits for its messages.
  bool Start(Callback callback, std::function<void()> arrived = {});
  // Creates the message-only window alone, registered for nothing: for a file-transfer manager
  // that hears the Shell through the process's one watch (shell_watch_hub.h) and still needs a
  // window for its clipboard listener and for the marker it writes. True when it exists.
  bool StartWindow();
  // Deregisters, destroys the window (logging "Shell notification monitor stopped") and drops
  // the callback. Safe when never started, and again.
  void Stop();
  // Delivers every notification waiting for the window to the callback, then returns.
  void Pump();

  // The message-only window (an HWND on Windows, a token on the host build) that also listens
  // for clipboard updates and owns the marker written to the clipboard; null when not started.
  void* Window() const;
  // How many registrations Start kept (on the host build, the process's notifications count
  // as one).
  std::size_t Registrations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace Quillbay::Components::Files
