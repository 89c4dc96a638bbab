// The queue's order and exclusion per key, its Cancel and its Stop, with callbacks that wait
// on flags the test sets: no sleeps, and a long deadline on every wait only as a hang guard.
#include "network/mdns/serial_callback_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quillbay::Network {
namespace {

// Set by one thread, waited for by another.
class Flag {
 public:
  void Set() {
    std::lock_guard lock(mutex);
    set = true;
    changed.notify_all();
  }
  // False when the hang guard ran out first.
  bool Wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return set; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

// What the callbacks did, in the order they did it.
class Trace {
 public:
  void Add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  std::vector<std::string> Steps() {
    std::lock_guard lock(mutex);
    return steps;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> steps;
};

using Steps = std::vector<std::string>;

TEST(SerialCallbackQueueTest, CallbacksOfOneKeyRunOneAtATimeInPostingOrder) {
  constexpr int kKeys = 3;
  constexpr int kPerKey = 40;
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads=" + std::to_string(threads));
    SerialCallbackQueue queue;
    std::array<std::atomic<int>, kKeys> inside{};
    std::array<std::vector<int>, kKeys> ran;  // Each key's own: written by one callback at a time.
    std::atomic<int> overlaps{0};
    // Posted before the workers start, so that every worker finds several keys to choose from.
    for (int n = 0; n < kPerKey; ++n) {
      for (int key = 0; key < kKeys; ++key) {
        queue.Post(key, [&, key, n] {
          if (inside[key]++ != 0) ++overlaps;
          std::this_thread::yield();
          ran[key].push_back(n);
          --inside[key];
        });
      }
    }
    queue.Start(threads);
    queue.Stop();
    EXPECT_EQ(overlaps, 0) << "two callbacks of one key ran together";
    for (int key = 0; key < kKeys; ++key) {
      SCOPED_TRACE("key=" + std::to_string(key));
      ASSERT_EQ(ran[key].size(), static_cast<std::size_t>(kPerKey));
      for (int n = 0; n < kPerKey; ++n) EXPECT_EQ(ran[key][n], n);
    }
  }
}

TEST(SerialCallbackQueueTest, WhileACallbackRunsTheNextOfItsKeyWaitsAndOtherKeysGoOn) {
  SerialCallbackQueue queue;
  Flag otherKeyRan;
  std::atomic<bool> nextStarted{false};
  std::atomic<bool> waited{false};
  std::atomic<bool> nextStartedMeanwhile{true};
  // The second worker comes to "1b" first: it must pass it over for "2a".
  queue.Post(1, [&] {
    waited = otherKeyRan.Wait();
    nextStartedMeanwhile = nextStarted.load();
  });
  queue.Post(1, [&] { nextStarted = true; });
  queue.Post(2, [&] { otherKeyRan.Set(); });
  queue.Start(2);
  queue.Stop();
  EXPECT_TRUE(waited) << "the other key's callback did not run while the first waited";
  EXPECT_FALSE(nextStartedMeanwhile) << "two callbacks of one key ran together";
  EXPECT_TRUE(nextStarted);
}

TEST(SerialCallbackQueueTest, CancelFromTheKeysOwnCallbackDropsTheRestWithoutWaiting) {
  SerialCallbackQueue queue;
  Trace trace;
  queue.Post(1, [&] {
    trace.Add("1a");
    queue.Cancel(1);  // Would wait for itself for ever if it waited.
    trace.Add("1a cancelled");
  });
  queue.Post(1, [&] { trace.Add("1b"); });
  queue.Post(2, [&] { trace.Add("2a"); });
  queue.Start(1);
  queue.Stop();
  EXPECT_EQ(trace.Steps(), (Steps{"1a", "1a cancelled", "2a"}));
}

TEST(SerialCallbackQueueTest, CancelDropsTheQueuedCallbacksAndWaitsForTheRunningOne) {
  SerialCallbackQueue queue;
  Trace trace;
  Flag started, gate;
  std::atomic<bool> finished{false};
  queue.Start(2);
  queue.Post(1, [&] {
    started.Set();
    EXPECT_TRUE(gate.Wait()) << "the queued callback was not dropped";
    finished = true;
  });
  // The gate opens when this callback is destroyed, which only a Cancel that drops it does
  // while the first is running: so the first is still running when Cancel begins.
  struct OpensOnDestroy {
    Flag& flag;
    ~OpensOnDestroy() { flag.Set(); }
  };
  auto opener = std::make_shared<OpensOnDestroy>(gate);
  queue.Post(1, [&trace, opener = std::move(opener)] { trace.Add("1b"); });
  ASSERT_TRUE(started.Wait());
  queue.Cancel(1);
  EXPECT_TRUE(finished) << "Cancel returned while a callback of the key was running";
  queue.Post(2, [&] { trace.Add("2a"); });
  queue.Stop();
  EXPECT_EQ(trace.Steps(), (Steps{"2a"}));
}

TEST(SerialCallbackQueueTest, StopRunsWhatIsQueuedAndRefusesLaterPosts) {
  SerialCallbackQueue queue;
  Trace trace;
  Flag gate;
  queue.Start(1);
  queue.Post(1, [&] {
    EXPECT_TRUE(gate.Wait());
    trace.Add("1a");
  });
  queue.Post(1, [&] { trace.Add("1b"); });
  queue.Post(2, [&] { trace.Add("2a"); });
  std::thread stopper([&] { queue.Stop(); });
  // Posts are refused once Stop has begun: from then on the two above wait behind a stopping
  // queue, held up by the first.
  while (queue.Post(3, [] {})) std::this_thread::yield();
  gate.Set();
  stopper.join();
  EXPECT_EQ(trace.Steps(), (Steps{"1a", "1b", "2a"}));
  EXPECT_FALSE(queue.Post(1, [&] { trace.Add("late"); }));
}

}  // namespace
}  // namespace Quillbay::Network
