// The bound on the stop order at the end of the session: a stop that outlives its budget has
// the deadline's action run (the tray then ends its process), one that finishes in time never.
#include "ui/app/stop_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace Quillbay::UI {
namespace {

using std::chrono::milliseconds;

TEST(StopDeadlineTest, AStopThatOutlivesItsBudgetRunsTheAction) {
  std::promise<void> expired;
  std::future<void> fired = expired.get_future();
  {
    StopDeadline deadline(milliseconds(20), [&] { expired.set_value(); });
    // The stop hangs: it is still under way when the action comes.
    EXPECT_EQ(fired.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
}

TEST(StopDeadlineTest, AStopThatEndsInTimeNeverRunsTheAction) {
  std::atomic<int> expired{0};
  for (int i = 0; i < 20; ++i) {
    StopDeadline deadline(std::chrono::minutes(10), [&] { ++expired; });
  }
  EXPECT_EQ(expired.load(), 0);
  StopDeadline none(milliseconds(0), nullptr);  // An empty action is allowed.
}

}  // namespace
}  // namespace Quillbay::UI
