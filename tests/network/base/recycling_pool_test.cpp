#include "network/base/recycling_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "network/base/bounded_queue.h"

namespace Quillbay {
namespace {

// A producer and a consumer passing many chunks run on the few objects made up front: the
// pool makes its capacity at once and never another.
TEST(RecyclingPoolTest, AStreamRunsOnTheObjectsMadeFirst) {
  std::atomic<int> made{0};
  RecyclingPool<std::vector<int>> pool(3, [&] {
    ++made;
    return std::make_unique<std::vector<int>>(16);
  });
  EXPECT_EQ(made.load(), 3);
  BoundedQueue<std::shared_ptr<std::vector<int>>> queue(2);
  std::set<const std::vector<int>*> seen;
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) {
      std::shared_ptr<std::vector<int>> chunk = pool.Acquire();
      ASSERT_NE(chunk, nullptr);
      (*chunk)[0] = i;
      ASSERT_TRUE(queue.Push(std::move(chunk)));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    std::optional<std::shared_ptr<std::vector<int>>> chunk = queue.Pop();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ((**chunk)[0], i);
    seen.insert(chunk->get());
  }
  producer.join();
  EXPECT_EQ(made.load(), 3);
  EXPECT_LE(seen.size(), 3u);
}

// With every object out, Acquire waits until one comes back, and that very one is handed out
// again; Close ends a wait with nothing.
TEST(RecyclingPoolTest, AcquireWaitsForAReturnAndCloseEndsTheWait) {
  RecyclingPool<int> pool(1, [] { return std::make_unique<int>(7); });
  std::shared_ptr<int> first = pool.Acquire();
  ASSERT_NE(first, nullptr);
  const int* object = first.get();
  std::atomic<bool> got{false};
  std::shared_ptr<int> second;
  std::thread waiter([&] {
    second = pool.Acquire();
    got.store(true);
  });
  EXPECT_FALSE(got.load()) << "handed out while the only object was held";
  first.reset();
  waiter.join();
  EXPECT_EQ(second.get(), object);

  std::thread closed([&] { EXPECT_EQ(pool.Acquire(), nullptr); });
  pool.Close();
  closed.join();
}

// An object held past the pool's end is freed when let go, not returned to a pool that is gone
// (the sanitizers would see either a leak or a use after free).
TEST(RecyclingPoolTest, AnObjectMayOutliveItsPool) {
  std::shared_ptr<std::vector<int>> held;
  {
    RecyclingPool<std::vector<int>> pool(2, [] { return std::make_unique<std::vector<int>>(8); });
    held = pool.Acquire();
  }
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->size(), 8u);
  held.reset();
}

}  // namespace
}  // namespace Quillbay
