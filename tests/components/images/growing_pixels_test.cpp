// The pixel buffer that grows with the rows a decoder produces: what it reserves stays within
// four times the rows already there, or the encoded data, and never passes the whole image, and
// only a whole image comes out.
#include "components/images/growing_pixels.h"

#include <gtest/gtest.h>

namespace Quillbay::Components {
namespace {

TEST(GrowingPixels, ReservesInStepWithTheRowsAndNeverBeyondTheImage) {
  struct Case {
    const char* why;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowsAtATime;
  };
  const Case cases[] = {
      {"row by row", 1000, 1000, 1},
      {"bands of 7 rows and a shorter last one", 333, 500, 7},
      {"one row in all", 5, 1, 1},
      {"a band that is the whole image", 64, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    GrowingPixels pixels(c.width, c.height, 0);
    const std::size_t stride = std::size_t{c.width} * 4;
    const std::size_t whole = stride * c.height;
    EXPECT_EQ(pixels.ReservedBytes(), 0u) << "nothing before the first row";
    std::uint32_t row = 0;
    while (row < c.height) {
      const std::uint32_t rows = std::min(c.rowsAtATime, c.height - row);
      std::uint8_t* band = pixels.AppendRows(rows);
      ASSERT_NE(band, nullptr);
      for (std::size_t at = 0; at < stride * rows; ++at) band[at] = static_cast<std::uint8_t>(row);
      row += rows;
      EXPECT_EQ(pixels.RowsAppended(), row);
      EXPECT_LE(pixels.ReservedBytes(), whole);
      EXPECT_LE(pixels.ReservedBytes(), 4 * stride * row) << "after row " << row;
    }
    EXPECT_EQ(pixels.AppendRows(1), nullptr) << "no row past the height";
    const BgraImage image = pixels.TakeImage();
    ASSERT_TRUE(IsValidBgraImage(image));
    EXPECT_EQ(image.pixels.front(), 0);
    EXPECT_EQ(image.pixels.back(),
              static_cast<std::uint8_t>(c.height - (c.height - 1) % c.rowsAtATime - 1));
  }
}

// Data that could hold a quarter of the image or more pays for the whole image at once; less
// data keeps the growth in step with the rows.
TEST(GrowingPixels, ReservesTheWholeImageAtOnceOnlyBehindEnoughEncodedData) {
  const std::size_t whole = 1000 * 4 * 1000;
  struct Case {
    std::size_t encodedBytes;
    std::size_t reservedAfterOneRow;
  } cases[] = {{whole / 4, whole}, {whole, whole}, {whole / 4 - 1, 4000}, {0, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encodedBytes);
    GrowingPixels pixels(1000, 1000, c.encodedBytes);
    EXPECT_EQ(pixels.ReservedBytes(), 0u);
    ASSERT_NE(pixels.AppendRows(1), nullptr);
    EXPECT_EQ(pixels.ReservedBytes(), c.reservedAfterOneRow);
  }
}

TEST(GrowingPixels, AnImageWithRowsMissingComesOutEmpty) {
  GrowingPixels pixels(10, 10, 400);
  EXPECT_EQ(pixels.AppendRows(0), nullptr);
  EXPECT_EQ(pixels.AppendRows(11), nullptr) << "more rows than the image has";
  ASSERT_NE(pixels.AppendRows(9), nullptr);
  const BgraImage image = pixels.TakeImage();
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_FALSE(IsValidBgraImage(image));
}

}  // namespace
}  // namespace Quillbay::Components
