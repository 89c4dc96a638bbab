#pragma once
// A few reusable objects (the chunk buffers of a pipeline), all made up front and handed out in
// turn: an object comes back to the pool when its last holder lets go of it. A stream of any
// length then runs on the same few objects: memory stays flat, and no chunk takes fresh memory
// (fresh pages from the system, faulted in one by one, cost more than the work done on a
// chunk). Acquire waits while every object is out; Close ends that wait. A held object may
// outlive the pool: it is then freed when let go.
//
// Any number of threads may acquire and let go; every member is thread-safe.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Quillbay {

template <typename T>
class RecyclingPool {
 public:
  // Makes `capacity` objects (at least one) with `make`, on this thread. Sized for the largest
  // chunk, they never grow when recycled.
  template <typename Make>
  RecyclingPool(std::size_t capacity, Make make) : shared(std::make_shared<Shared>()) {
    if (capacity == 0) capacity = 1;
    shared->free.reserve(capacity);
    for (std::size_t i = 0; i < capacity; ++i) shared->free.push_back(make());
  }
  ~RecyclingPool() { Close(); }
  RecyclingPool(const RecyclingPool&) = delete;
  RecyclingPool& operator=(const RecyclingPool&) = delete;

  // A free object; waits for one to come back while all are out. None once closed.
  std::shared_ptr<T> Acquire() {
    std::unique_ptr<T> object;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->returned.wait(lock, [&] { return shared->closed || !shared->free.empty(); });
      if (shared->closed) return nullptr;
      object = std::move(shared->free.back());
      shared->free.pop_back();
    }
    // The holder keeps the pool's state alive, so that letting go after the pool is gone is
    // safe.
    return std::shared_ptr<T>(object.release(), [state = shared](T* used) {
      std::unique_ptr<T> back(used);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->closed) return;
        // Never allocates: room for every object was reserved up front.
        state->free.push_back(std::move(back));
      }
      state->returned.notify_one();
    });
  }

  // Ends every wait in Acquire and every later Acquire; objects let go from now on are freed.
  // Idempotent.
  void Close() {
    std::vector<std::unique_ptr<T>> dropped;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->closed = true;
      dropped.swap(shared->free);
    }
    shared->returned.notify_all();
  }

 private:
  struct Shared {
    std::mutex mutex;  // Guards free and closed.
    std::condition_variable returned;
    std::vector<std::unique_ptr<T>> free;
    bool closed = false;
  };

  const std::shared_ptr<Shared> shared;
};

}  // namespace Quillbay
