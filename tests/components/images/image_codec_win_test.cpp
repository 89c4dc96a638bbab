// WIC decodes the other containers that programs copy; the host build refuses them.
#include <gtest/gtest.h>

#include "components/images/image_codec.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::ImageOf;

TEST(ImageCodecWinTest, DecodesBmpAndSingleFrameGifOnlyWhenAccepted) {
  const Testing::Bytes bmp =
      Testing::BuildBmpFile({40, 2, 1, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}}});
  EXPECT_EQ(DecodeImage(bmp, ImageContainers::kCommon), ImageOf(2, 1, {0xFF030201, 0xFF060504}));
  EXPECT_FALSE(DecodeImage(bmp, ImageContainers::kPngOnly));
  EXPECT_EQ(DecodeImage(Testing::BuildGif(1), ImageContainers::kCommon),
            ImageOf(1, 1, {0xFFFFFFFF}));
}

TEST(ImageCodecWinTest, RefusesAnimatedGif) {
  EXPECT_FALSE(DecodeImage(Testing::BuildGif(2), ImageContainers::kCommon));
}

}  // namespace
}  // namespace Quillbay::Components
