/*
 * Checks that lengths and font heights scale from 96 DPI and from points with halves rounded away
 * from zero, negative values included.
 */
#include "ui/dark_look/dip_scale.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(DipScaleTest, ScalesLikeMulDiv) {
  struct Case {
    int value;
    std::uint32_t dpi;
    int scaled;
  };
  const Case cases[] = {
      {472, 96, 472},
      {472, 144, 708},
      {5, 120, 6} /* 6.25 */,
      {9, 120, 11} /* 11.25 */,
      {2, 168, 4} /* 3.5 rounds up */,
      {-3, 144, -5} /* -4.5 rounds away from zero */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi);
    EXPECT_EQ(ScaleDip(c.value, c.dpi), c.scaled);
  }
  // A height is points * dpi / 72, negated: 34 * 144 / 72 gives -68, and 13.33 becomes -13.
  EXPECT_EQ(FontHeightForPoints(11, 96), -15) << "14.67 rounds to 15";
  EXPECT_EQ(FontHeightForPoints(34, 144), -68);
  EXPECT_EQ(FontHeightForPoints(10, 96), -13);
}

}  // namespace
}  // namespace Quillbay::UI
