#include "network/mdns/serial_callback_queue.h"

#include <algorithm>
#include <utility>

#include "network/base/join_or_release.h"

namespace Quillbay::Network {
namespace {

// The queue and key of the callback this thread is running, so that a Cancel from that
// callback does not wait for itself.
thread_local std::pair<const SerialCallbackQueue*, SerialCallbackQueue::Key> currentKey{nullptr, 0};

}  // namespace

SerialCallbackQueue::~SerialCallbackQueue() { Stop(); }

void SerialCallbackQueue::Start(int threads) {
  for (int i = 0; i < threads; ++i) workers.emplace_back([this] { WorkerLoop(); });
}

bool SerialCallbackQueue::Post(Key key, std::function<void()> callback) {
  std::lock_guard lock(mutex);
  if (stopping) return false;
  queued.push_back({key, std::move(callback)});
  work.notify_all();
  return true;
}

void SerialCallbackQueue::Cancel(Key key) {
  std::vector<Entry> dropped;
  std::unique_lock lock(mutex);
  for (auto entry = queued.begin(); entry != queued.end();) {
    if (entry->key != key) {
      ++entry;
      continue;
    }
    dropped.push_back(std::move(*entry));
    entry = queued.erase(entry);
  }
  lock.unlock();
  dropped.clear();  // Their captured objects may do anything as they go.
  if (currentKey.first == this && currentKey.second == key) return;
  lock.lock();
  idle.wait(lock, [&] { return running.count(key) == 0; });
}

void SerialCallbackQueue::Stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    work.notify_all();
  }
  for (std::thread& worker : workers) JoinOrRelease(worker);
  workers.clear();
}

void SerialCallbackQueue::WorkerLoop() {
  std::unique_lock lock(mutex);
  for (;;) {
    auto next = queued.end();
    work.wait(lock, [&] {
      next = std::find_if(queued.begin(), queued.end(),
                          [&](const Entry& entry) { return running.count(entry.key) == 0; });
      return next != queued.end() || (stopping && queued.empty());
    });
    if (next == queued.end()) return;
    Entry taken = std::move(*next);
    queued.erase(next);
    running.insert(taken.key);
    lock.unlock();
    currentKey = {this, taken.key};
    taken.callback();
    currentKey = {nullptr, 0};
    taken.callback = nullptr;  // Captured objects go before the lock is taken again.
    lock.lock();
    running.erase(taken.key);
    idle.notify_all();
    work.notify_all();
  }
}

}  // namespace Quillbay::Network
