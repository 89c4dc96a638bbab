#include "network/base/callback_context_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Quillbay::Network {
namespace {

struct Request {
  int value = 0;
};

TEST(CallbackContextTableTest, ALateCallbackFindsNothingAndNeverALaterRequest) {
  CallbackContextTable<Request> table;
  const std::uint64_t first = table.Add(std::make_shared<Request>(Request{1}));
  EXPECT_NE(first, 0u);
  ASSERT_NE(table.Find(first), nullptr);
  EXPECT_EQ(table.Find(first)->value, 1);

  const std::shared_ptr<Request> released = table.Release(first);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->value, 1);
  EXPECT_EQ(table.Find(first), nullptr);
  EXPECT_EQ(table.Release(first), nullptr) << "released once only";

  const std::uint64_t second = table.Add(std::make_shared<Request>(Request{2}));
  EXPECT_NE(second, first) << "a released number is never given again";
  EXPECT_EQ(table.Find(first), nullptr);
  EXPECT_EQ(table.Find(second)->value, 2);
}

TEST(CallbackContextTableTest, AContextFoundStaysAliveWhileItsRequestIsReleased) {
  CallbackContextTable<Request> table;
  const std::uint64_t number = table.Add(std::make_shared<Request>(Request{7}));
  const std::shared_ptr<Request> inCallback = table.Find(number);
  std::weak_ptr<Request> watch = inCallback;
  table.Release(number);
  EXPECT_EQ(inCallback->value, 7);
  EXPECT_FALSE(watch.expired());
}

// A cancel and a last callback that race to finish one request: exactly one of them wins
// each time, so what the request owns is freed once.
TEST(CallbackContextTableTest, OfTwoThreadsReleasingOneRequestExactlyOneGetsIt) {
  constexpr int kRequests = 2000;
  CallbackContextTable<Request> table;
  std::vector<std::uint64_t> numbers;
  for (int i = 0; i < kRequests; ++i) numbers.push_back(table.Add(std::make_shared<Request>()));
  std::atomic<int> wins{0};
  auto releaseAll = [&] {
    for (const std::uint64_t number : numbers) {
      if (const std::shared_ptr<Request> request = table.Release(number)) {
        ++request->value;
        ++wins;
      }
    }
  };
  std::thread other(releaseAll);
  releaseAll();
  other.join();
  EXPECT_EQ(wins.load(), kRequests);
}

}  // namespace
}  // namespace Quillbay::Network
