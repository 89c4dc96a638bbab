#include "ui/tray/balloon_deadline.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

// The 50 ms timer ticks at whatever times the message loop gets to them; the balloon goes on
// the first tick at or after 3000 ms from its display.
TEST(BalloonDeadlineTest, HiddenOnTheFirstTickAtOrAfterThreeSeconds) {
  BalloonDeadline balloon;
  EXPECT_FALSE(balloon.IsDue(0)) << "nothing shown";
  EXPECT_FALSE(balloon.IsShowing());

  balloon.Shown(10'000);
  EXPECT_TRUE(balloon.IsShowing());
  EXPECT_FALSE(balloon.IsDue(12'950));
  EXPECT_FALSE(balloon.IsDue(12'999));
  EXPECT_TRUE(balloon.IsDue(13'000));
  EXPECT_TRUE(balloon.IsDue(13'040)) << "a late tick still hides it";

  balloon.Hidden();
  EXPECT_FALSE(balloon.IsDue(20'000));
  EXPECT_FALSE(balloon.IsShowing());
}

TEST(BalloonDeadlineTest, NewBalloonRestartsTheTime) {
  BalloonDeadline balloon;
  balloon.Shown(1'000);
  balloon.Shown(3'500);
  EXPECT_FALSE(balloon.IsDue(4'000));
  EXPECT_FALSE(balloon.IsDue(6'499));
  EXPECT_TRUE(balloon.IsDue(6'500));
}

}  // namespace
}  // namespace Quillbay::UI
