// A test program whose cases end in each way scripts/gtest-batch must tell apart: a pass, a
// skip with a reason over two lines, a failure, a crash and a hang. Only its own test runs it,
// one filter at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace {

TEST(BatchProbe, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(BatchProbe, Skips) { GTEST_SKIP() << "no frobnicator here\n(needs root)"; }

TEST(BatchProbe, Fails) { EXPECT_EQ(2 + 2, 5) << "the probe's failure"; }

TEST(BatchProbe, Crashes) { std::abort(); }

TEST(BatchProbe, Hangs) {
  std::promise<void> never;
  never.get_future().wait();
}

}  // namespace
