#include "network/base/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Quillbay {
namespace {

// A producer far ahead of its consumer never has more than the capacity waiting, and every
// item arrives once, in order.
TEST(BoundedQueueTest, AProducerAheadWaitsAndEverythingArrivesInOrder) {
  BoundedQueue<int> queue(3);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(queue.Push(i));
      pushed.store(i + 1);
    }
  });
  for (int i = 0; i < 1000; ++i) {
    const std::optional<int> item = queue.Pop();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, i);
    // Popped i + 1 so far; the producer can have put at most the capacity more.
    EXPECT_LE(pushed.load(), i + 1 + 3);
  }
  producer.join();
}

// Close frees a producer waiting for room and a consumer waiting for an item; what was queued
// before still comes out, and nothing after.
TEST(BoundedQueueTest, CloseWakesBothSidesAndKeepsWhatWasQueued) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.Push(1));
  std::thread producer([&] { EXPECT_FALSE(full.Push(2)); });
  BoundedQueue<int> empty(1);
  std::thread consumer([&] { EXPECT_FALSE(empty.Pop().has_value()); });
  full.Close();
  empty.Close();
  producer.join();
  consumer.join();
  EXPECT_TRUE(full.IsClosed());
  EXPECT_EQ(full.Pop(), std::optional<int>(1));
  EXPECT_FALSE(full.Pop().has_value());
  EXPECT_FALSE(full.Push(3));
  EXPECT_FALSE(empty.PopFor(std::chrono::hours(1)).has_value()) << "closed: no wait at all";
}

TEST(BoundedQueueTest, PopForGivesUpWhenNothingComesAndTakesWhatDoes) {
  BoundedQueue<int> queue(2);
  EXPECT_FALSE(queue.PopFor(std::chrono::milliseconds(1)).has_value());
  std::thread producer([&] { EXPECT_TRUE(queue.Push(7)); });
  EXPECT_EQ(queue.PopFor(std::chrono::seconds(20)), std::optional<int>(7));
  producer.join();
}

}  // namespace
}  // namespace Quillbay
