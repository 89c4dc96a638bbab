#include "components/images/bgra_image.h"

#include <gtest/gtest.h>

namespace Quillbay::Components {
namespace {

TEST(BgraImageTest, SizeBounds) {
  struct Case {
    std::uint64_t width, height;
    bool allowed;
    const char* why;
  } cases[] = {
      {8192, 8192, true, "exactly 0x4000000 pixels"},
      {8193, 8193, false, "67,125,249 pixels"},
      {0x4000000, 1, true, "one long row"},
      {0x4000001, 1, false, "one pixel too many"},
      {0, 5, false, "no columns"},
      {5, 0, false, "no rows"},
      {0x80000000, 0, false, "a side of 2^31"},
      {0x100000001, 1, false, "a side that a 32-bit product would wrap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsAllowedImageSize(c.width, c.height), c.allowed);
  }
}

TEST(BgraImageTest, PixelsMustMatchTheSize) {
  EXPECT_TRUE(IsValidBgraImage({2, 1, std::vector<std::uint8_t>(8, 0)}));
  EXPECT_FALSE(IsValidBgraImage({2, 1, std::vector<std::uint8_t>(7, 0)}));
  EXPECT_FALSE(IsValidBgraImage({2, 1, std::vector<std::uint8_t>(9, 0)}));
  EXPECT_FALSE(IsValidBgraImage({8193, 8193, {}}));
}

}  // namespace
}  // namespace Quillbay::Components
