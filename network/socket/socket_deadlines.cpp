#include "network/socket/socket_deadlines.h"

#include <optional>

#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {

SocketDeadlines::~SocketDeadlines() { Stop(); }

void SocketDeadlines::Start() {
  Stop();
  std::lock_guard lock(mutex);
  watched.clear();
  open = true;
  try {
    thread = std::thread([this] { Run(); });
  } catch (...) {
    open = false;
    throw;
  }
}

void SocketDeadlines::Stop() {
  std::thread toJoin;
  {
    std::lock_guard lock(mutex);
    open = false;
    for (auto& [socket, entry] : watched) {
      if (!entry.shutDown) ShutdownSocket(socket);
      entry.shutDown = true;
    }
    toJoin = std::move(thread);
  }
  changed.notify_all();
  if (toJoin.joinable()) toJoin.join();
}

bool SocketDeadlines::Watch(SocketHandle socket, Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex);
    if (!open) return false;
    watched[socket] = Entry{deadline, false};
  }
  changed.notify_all();
  return true;
}

bool SocketDeadlines::Unwatch(SocketHandle socket) {
  std::lock_guard lock(mutex);
  const auto found = watched.find(socket);
  if (found == watched.end()) return false;
  const bool shutDown = found->second.shutDown;
  watched.erase(found);
  return shutDown;
}

void SocketDeadlines::Run() {
  std::unique_lock lock(mutex);
  while (open) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [socket, entry] : watched) {
      if (entry.shutDown) continue;
      if (entry.deadline <= now) {
        // Under the lock: the owner cannot unwatch and close the handle meanwhile.
        ShutdownSocket(socket);
        entry.shutDown = true;
      } else if (!next || entry.deadline < *next) {
        next = entry.deadline;
      }
    }
    if (next) {
      changed.wait_until(lock, *next);
    } else {
      changed.wait(lock);
    }
  }
}

}  // namespace Quillbay::Network
