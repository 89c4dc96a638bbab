#pragma once
// A first-in, first-out queue between the threads of a pipeline, holding at most `capacity`
// items: a producer that runs ahead waits, so a pipeline's memory stays at a few items however
// much flows through it. Close ends it for both sides: Push then refuses at once, and Pop hands
// out what is left and then nothing, so a stage that stops early (an error, a cancel) frees
// every thread blocked on the queue. Any number of producers and consumers; every member is
// thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace Quillbay {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room; false (and `item` dropped) once the queue is closed.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex);
    notFull.wait(lock, [&] { return closed || items.size() < capacity; });
    if (closed) return false;
    items.push_back(std::move(item));
    lock.unlock();
    notEmpty.notify_one();
    return true;
  }

  // Waits for an item; none once the queue is closed and empty.
  std::optional<T> Pop() {
    std::unique_lock<std::mutex> lock(mutex);
    notEmpty.wait(lock, [&] { return closed || !items.empty(); });
    return TakeFront(lock);
  }

  // As Pop, but waits at most `timeout`: none when it passed too. A consumer that must also
  // watch something else (a cancel flag) waits in such slices.
  std::optional<T> PopFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!notEmpty.wait_for(lock, timeout, [&] { return closed || !items.empty(); })) {
      return std::nullopt;
    }
    return TakeFront(lock);
  }

  // True once Close was called (items may still wait).
  bool IsClosed() {
    std::lock_guard<std::mutex> lock(mutex);
    return closed;
  }

  // Refuses every later Push and wakes every waiter. Idempotent.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    notFull.notify_all();
    notEmpty.notify_all();
  }

 private:
  // The first item, if any, with `lock` (on mutex) released before a waiting producer is told.
  std::optional<T> TakeFront(std::unique_lock<std::mutex>& lock) {
    if (items.empty()) return std::nullopt;
    T item = std::move(items.front());
    items.pop_front();
    lock.unlock();
    notFull.notify_one();
    return item;
  }

  const std::size_t capacity;
  std::mutex mutex;  // Guards items and closed.
  std::condition_variable notFull;
  std::condition_variable notEmpty;
  std::deque<T> items;
  bool closed = false;
};

}  // namespace Quillbay
