// The rule by which a send that waits for room gives up: only once the peer has taken nothing
// for the whole limit, however many wait slices went by.
#include "network/socket/send_stall_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace Quillbay::Network {
namespace {

using namespace std::chrono_literals;
using Clock = SendStallWatch::Clock;

TEST(SendStallWatch, WaitsOnWhileThePeerTakesSomethingWithinTheLimit) {
  struct Ask {
    std::chrono::milliseconds at;  // Since the send began to wait.
    std::uint64_t progress;        // The count then.
    bool keepWaiting;
    const char* why;
  };
  // A limit of 1 s, asked every 200 ms slice as the TLS layer does.
  const std::vector<Ask> asks = {
      {200ms, 100, true, "the first ask starts the limit"},
      {400ms, 100, true, "nothing taken for 200 ms: a slice, not a stall"},
      {1200ms, 100, true, "nothing taken for exactly the limit"},
      {1400ms, 150, true, "the peer took something: the limit starts again"},
      {2000ms, 150, true, "a pause of 600 ms, like a receiver busy with a large item"},
      {2400ms, 150, true, "1 s without progress, not more"},
      {2600ms, 150, false, "more than the limit without progress"},
  };
  const Clock::time_point start{};
  std::uint64_t progress = 0;
  SendStallWatch watch(1s, [&] { return progress; });
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.why);
    progress = ask.progress;
    EXPECT_EQ(watch.KeepWaiting(start + ask.at), ask.keepWaiting);
  }
}

TEST(SendStallWatch, ReadsNothingUntilAsked) {
  int reads = 0;
  const SendStallWatch watch(1s, [&] {
    ++reads;
    return std::uint64_t{0};
  });
  EXPECT_EQ(reads, 0) << "a send that never waits pays nothing";
}

TEST(SendStallWatch, ACountThatGoesBackIsProgressToo) {
  // The sum of the system's count and the bytes accepted may drop when the system stops
  // telling; that is no stall.
  std::uint64_t progress = 1000;
  SendStallWatch watch(1s, [&] { return progress; });
  const Clock::time_point start{};
  EXPECT_TRUE(watch.KeepWaiting(start));
  progress = 10;
  EXPECT_TRUE(watch.KeepWaiting(start + 1500ms));
  EXPECT_FALSE(watch.KeepWaiting(start + 2600ms));
}

}  // namespace
}  // namespace Quillbay::Network
