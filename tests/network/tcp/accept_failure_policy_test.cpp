#include "network/tcp/accept_failure_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quillbay::Network {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr AcceptFailurePolicyOptions kOptions{milliseconds(10), milliseconds(100),
                                              milliseconds(1000)};

TEST(AcceptFailurePolicyTest, ALoneFailureIsRetriedAtOnceARunWaitsLongerUpToTheCeiling) {
  AcceptFailurePolicy policy(kOptions);
  const Clock::time_point now{};
  std::vector<long long> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(policy.OnFailure(now).delay.count());
  EXPECT_EQ(delays, (std::vector<long long>{0, 10, 20, 40, 80, 100, 100, 100}));

  policy.OnSuccess();
  EXPECT_EQ(policy.OnFailure(now).delay, milliseconds(0)) << "a success ends the run";
  EXPECT_EQ(policy.OnFailure(now).delay, milliseconds(10));
}

TEST(AcceptFailurePolicyTest, AnEndlessRunStaysAtTheCeiling) {
  AcceptFailurePolicy policy(kOptions);
  AcceptFailurePolicy::Decision decision;
  for (int i = 0; i < 100'000; ++i) decision = policy.OnFailure(Clock::time_point{});
  EXPECT_EQ(decision.delay, milliseconds(100));
}

TEST(AcceptFailurePolicyTest, ReportsAtMostOncePerIntervalAndCountsWhatItLeftOut) {
  struct Step {
    long long atMs;
    bool succeededBefore;
    bool report;
    std::uint64_t unreported;
    const char* why;
  };
  const Step steps[] = {
      {0, false, true, 0, "the first failure is always reported"},
      {1, false, false, 0, "a second one at once is not"},
      {500, false, false, 0, "nor within the interval"},
      {600, true, false, 0, "nor after a success within the interval"},
      {1000, false, true, 3, "once the interval has passed, with the three left out"},
      {1999, false, false, 0, "the interval counts from the last report"},
      {2000, false, true, 1, "and then reports again"},
  };
  AcceptFailurePolicy policy(kOptions);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    if (step.succeededBefore) policy.OnSuccess();
    const auto decision = policy.OnFailure(Clock::time_point{} + milliseconds(step.atMs));
    EXPECT_EQ(decision.report, step.report);
    if (step.report) {
      EXPECT_EQ(decision.unreported, step.unreported);
    }
  }
}

}  // namespace
}  // namespace Quillbay::Network
