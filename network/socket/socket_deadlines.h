#pragma once
// Puts one deadline on blocking work that only has per-call limits of its own. A TLS
// handshake waits at most its socket time-out for each read, so a peer that trickles a byte
// now and then could hold it for ever; a watched socket is shut down (not closed) when its
// deadline passes, which fails the calls blocked on it. Stop shuts every watched socket down
// at once, so nothing waits out a deadline while its owner stops.
//
// One thread of its own between Start and Stop. Watch and Unwatch may come from any thread.
// The owner of a socket unwatches it before closing it: a handle that was closed, and may
// already be reused, is never shut down from here.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

class SocketDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  SocketDeadlines() = default;
  ~SocketDeadlines();
  SocketDeadlines(const SocketDeadlines&) = delete;
  SocketDeadlines& operator=(const SocketDeadlines&) = delete;

  // Takes sockets to watch from now on. Throws std::system_error when the thread cannot start.
  void Start();
  // Shuts every watched socket down, refuses new ones and ends the thread. Idempotent.
  void Stop();

  // Watches `socket` until Unwatch; false when stopped (nothing is watched, the caller must not
  // begin the work). A socket is watched once at a time.
  bool Watch(SocketHandle socket, Clock::time_point deadline);
  // Forgets `socket`; true when it was shut down meanwhile (its deadline passed, or Stop).
  bool Unwatch(SocketHandle socket);

 private:
  struct Entry {
    Clock::time_point deadline;
    bool shutDown = false;
  };

  void Run();

  std::mutex mutex;  // Guards open and watched.
  std::condition_variable changed;
  bool open = false;
  std::map<SocketHandle, Entry> watched;
  std::thread thread;  // Started by Start, joined by Stop.
};

}  // namespace Quillbay::Network
