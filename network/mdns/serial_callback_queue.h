#pragma once
// Runs callbacks on worker threads of its own, so that a slow callback never holds up the
// thread that produced it. Callbacks posted under one key run one at a time and in the order
// they were posted; callbacks of different keys may run at once. Start and Stop belong to the
// owner's thread; Post and Cancel may be called from any thread, a callback of the queue
// included.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Quillbay::Network {

class SerialCallbackQueue {
 public:
  using Key = std::uint64_t;

  SerialCallbackQueue() = default;
  SerialCallbackQueue(const SerialCallbackQueue&) = delete;
  SerialCallbackQueue& operator=(const SerialCallbackQueue&) = delete;
  // Stops. Must not run on one of the queue's own threads: that thread would go on using
  // the queue once its callback returns.
  ~SerialCallbackQueue();

  // Starts `threads` workers; callbacks posted before run from now on.
  void Start(int threads);

  // Queues `callback` behind the callbacks of `key` already queued or running. False once
  // Stop has begun: the callback will not run.
  bool Post(Key key, std::function<void()> callback);

  // Drops the queued callbacks of `key` and waits until its running one, if any, has
  // returned: once Cancel returns, no callback of `key` runs. Called from a callback of
  // `key` itself, it drops the rest and returns at once. The dropped callbacks are destroyed
  // before the wait, outside the lock.
  void Cancel(Key key);

  // Refuses later posts, lets the workers run every callback still queued, and ends them.
  // Idempotent. Called from a callback, that callback's thread is let go instead of joined.
  void Stop();

 private:
  struct Entry {
    Key key = 0;
    std::function<void()> callback;
  };

  void WorkerLoop();

  std::vector<std::thread> workers;  // Owner's thread only.

  std::mutex mutex;              // Guards queued, running and stopping.
  std::condition_variable work;  // A callback can run now, or the workers are to end.
  std::condition_variable idle;  // A callback returned.
  std::deque<Entry> queued;      // In posting order.
  std::set<Key> running;         // Keys with a callback running: at most one each.
  bool stopping = false;
};

}  // namespace Quillbay::Network
