// libpng stands in for WIC on the host build: any container but PNG is refused, as undecodable
// bytes are.
#include <gtest/gtest.h>

#include "components/images/image_codec.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

TEST(ImageCodecPosixTest, RefusesEveryContainerButPng) {
  EXPECT_FALSE(
      DecodeImage(Testing::BuildBmpFile({40, 2, 1, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}}}),
                  ImageContainers::kCommon));
  EXPECT_FALSE(DecodeImage(Testing::BuildGif(1), ImageContainers::kCommon));
}

}  // namespace
}  // namespace Quillbay::Components
