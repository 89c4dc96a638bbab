#pragma once
// The one Shell change watch of the file-transfer managers of a process. Every manager wants
// to hear where files appear; with a watch each, every session registered its own recursive
// watch on every drive, and the Shell delivered each change once per session. The hub runs one
// ShellChangeMonitor with its registrations on a thread of its own, started by the first
// subscriber and stopped with the hub, and hands every report to every subscriber.
//
// Windows: the thread is a COM single-threaded apartment that owns the monitor's window and
// waits for its messages. Host build: it waits for the process's NotifyShellChange reports.
//
// Thread-safe. Subscribers' callbacks run on the hub's thread, one report at a time, with no
// lock held; a Subscription's end waits for a call of its callback that is under way, so no
// callback runs once its subscription is gone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::Components::Files {

class ShellWatchHub : public std::enable_shared_from_this<ShellWatchHub> {
 public:
  using Callback = ShellChangeMonitor::Callback;

  // Ends its subscription when destroyed.
  class Subscription {
   public:
    Subscription(std::weak_ptr<ShellWatchHub> hub, std::uint64_t id)
        : hub(std::move(hub)), id(id) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    const std::weak_ptr<ShellWatchHub> hub;
    const std::uint64_t id;
  };

  ShellWatchHub() = default;
  // Stops the thread, which deregisters.
  ~ShellWatchHub();
  ShellWatchHub(const ShellWatchHub&) = delete;
  ShellWatchHub& operator=(const ShellWatchHub&) = delete;

  // Adds `callback` for every report from now on, starting the watch when it is not running;
  // `started` says whether the watch holds at least one registration. The hub must be held
  // by a std::shared_ptr.
  std::unique_ptr<Subscription> Subscribe(Callback callback, bool& started);

 private:
  friend class Subscription;
  void Unsubscribe(std::uint64_t id);
  // Starts the thread once; waits until its monitor started. With `mutex` held.
  bool StartLocked(std::unique_lock<std::mutex>& lock);
  // The thread's body (shell_watch_hub_win.cpp, shell_watch_hub_posix.cpp): starts the
  // monitor with Deliver as its callback, tells StartLocked through `started`, pumps it until
  // Stop, and stops it.
  void Run();
  // Wakes Run for Stop (platform).
  void WakeForStop();
  // On the hub's thread: the report to every subscriber.
  void Deliver(const std::filesystem::path& path, bool dirUpdated);

  std::mutex mutex;  // Guards everything below but the thread and the platform's state.
  std::condition_variable changed;
  std::map<std::uint64_t, Callback> callbacks;
  std::map<std::uint64_t, int> calling;  // Calls under way, by subscription.
  std::uint64_t nextId = 1;
  enum class State { kIdle, kStarting, kRunning, kStopping } state = State::kIdle;
  bool started = false;  // The monitor holds at least one registration.
  std::thread thread;
  // The platform's wake for Stop (an event handle on Windows); set by Run.
  void* stopSignal = nullptr;
};

}  // namespace Quillbay::Components::Files
