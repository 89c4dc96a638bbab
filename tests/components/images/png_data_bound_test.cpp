// The bound on what a PNG's compressed data can hold, on both builds: data that cannot hold
// the image its header claims is known short before anything is decoded; whole images pass,
// however well they compress.
#include "components/images/png_data_bound.h"

#include <gtest/gtest.h>

#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::Bytes;

TEST(PngDataBound, DataTooShortForItsImageIsKnownBeforeDecoding) {
  Bytes split = Testing::BuildZeroPng(64, 64, 8, 6);
  struct Case {
    const char* why;
    Bytes data;
    bool canHold;
  };
  const Case cases[] = {
      {"the 69-byte file claiming 8192 x 8192 RGBA",
       Testing::BuildShortPng(8192, 8192, 8, 6, false, 4), false},
      {"a whole 8192 x 8192 image of zeros, compressed 159 to 1",
       Testing::BuildZeroPng(8192, 8192, 8, 6), true},
      {"one-bit grey, whole", Testing::BuildZeroPng(8193, 2, 1, 0), true},
      {"data for 19 of the 8192 rows of one-bit grey",
       Testing::BuildShortPng(8192, 8192, 1, 0, false, 20000), false},
      {"rows stored uncompressed",
       Testing::BuildPng({3, 1, 8, 2, false, {}, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}}), true},
      {"not a PNG", Bytes(64, 'x'), true},
      {"a PNG cut inside its header", Bytes(split.begin(), split.begin() + 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PngDataCanHoldImage(c.data), c.canHold);
  }
}

}  // namespace
}  // namespace Quillbay::Components
