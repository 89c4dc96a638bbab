#pragma once
// Ends a thread's ownership safely from any thread, the thread itself included.

#include <thread>

namespace Quillbay::Network {

// Joins `thread`, or detaches it when it is the calling thread: a thread cannot join itself
// (a listener that closes its own connection, a callback that stops its own service), and a
// joinable std::thread that is assigned to or destroyed ends the process. A detached thread is
// on its way out: the caller has already told it to stop. No-op when not joinable.
inline void JoinOrRelease(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace Quillbay::Network
