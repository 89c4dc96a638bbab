// The same table runs against WIC (windows build) and libpng (host build): both must give these
// pixels for these files, so the two codecs agree pixel for pixel.
#include "components/images/image_codec.h"

#include <gtest/gtest.h>

#include "tests/components/support/peak_memory.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::BuildPng;
using Testing::Bytes;
using Testing::ImageOf;
using Testing::TestPng;

struct DecodeCase {
  const char* name;
  TestPng png;
  BgraImage expected;
};

std::vector<DecodeCase> DecodeCases() {
  return {
      {"RGBA keeps straight alpha",
       {3,
        2,
        8,
        6,
        false,
        {},
        {},
        {{1, 2, 3, 255, 10, 20, 30, 0, 200, 100, 50, 128},
         {0, 0, 0, 1, 255, 255, 255, 255, 7, 8, 9, 10}}},
       ImageOf(3, 2, {0xFF010203, 0x000A141E, 0x80C86432, 0x01000000, 0xFFFFFFFF, 0x0A070809})},
      {"RGB is opaque",
       {2, 1, 8, 2, false, {}, {}, {{1, 2, 3, 250, 251, 252}}},
       ImageOf(2, 1, {0xFF010203, 0xFFFAFBFC})},
      {"grey spreads to every channel",
       {2, 1, 8, 0, false, {}, {}, {{0, 77}}},
       ImageOf(2, 1, {0xFF000000, 0xFF4D4D4D})},
      {"grey with alpha", {1, 1, 8, 4, false, {}, {}, {{99, 33}}}, ImageOf(1, 1, {0x21636363})},
      {"palette with a transparency entry",
       {3, 1, 8, 3, false, {10, 20, 30, 40, 50, 60}, {128}, {{0, 1, 0}}},
       ImageOf(3, 1, {0x800A141E, 0xFF28323C, 0x800A141E})},
      {"one-bit grey, most significant bit first",
       {3, 1, 1, 0, false, {}, {}, {{0b10100000}}},
       ImageOf(3, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF})},
      {"16-bit samples",
       {1, 1, 16, 6, false, {}, {}, {{0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0x80, 0x7F}}},
       ImageOf(1, 1, {0x80123456})},
      {"Adam7 interlaced",
       {3,
        3,
        8,
        6,
        true,
        {},
        {},
        {{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255},
         {4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255},
         {7, 7, 7, 255, 8, 8, 8, 255, 9, 9, 9, 255}}},
       ImageOf(3, 3,
               {0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404, 0xFF050505, 0xFF060606, 0xFF070707,
                0xFF080808, 0xFF090909})},
  };
}

TEST(ImageCodecTest, DecodesEveryPngColourTypeToTheSamePixels) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<BgraImage> image = DecodeImage(BuildPng(c.png), ImageContainers::kPngOnly);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, c.expected);
  }
}

TEST(ImageCodecTest, EncodedPngDecodesToTheSamePixels) {
  const BgraImage image =
      ImageOf(3, 2, {0xFF010203, 0x00FFFFFF, 0x80102030, 0x01000000, 0xFEFDFCFB, 0x7F7F7F7F});
  const std::optional<Bytes> png = EncodePng(image);
  ASSERT_TRUE(png);
  EXPECT_EQ(DecodeImage(*png, ImageContainers::kPngOnly), image);
}

TEST(ImageCodecTest, RefusesWhatItCannotDecode) {
  const Bytes good = BuildPng({1, 1, 8, 6, false, {}, {}, {{1, 2, 3, 4}}});
  Bytes truncated = good;
  truncated.resize(good.size() - 20);  // Into the image data.
  Bytes badPixels = good;
  badPixels[good.size() - 30] ^= 0xFF;  // The deflate block header: an invalid block type.
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"not an image", Bytes(64, 'x')},
      {"truncated", truncated},
      {"corrupt compressed data", badPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeImage(c.data, ImageContainers::kCommon));
  }
}

TEST(ImageCodecTest, RefusesAnImageBeyondTheBoundsBeforeDecodingIt) {
  // Decodable but for the bound: 8193 x 8193 pixels is above 0x4000000.
  EXPECT_FALSE(DecodeImage(Testing::BuildZeroPng(8193, 8193, 1, 0), ImageContainers::kCommon));
  // Built the same way, within the bound.
  const std::optional<BgraImage> row =
      DecodeImage(Testing::BuildZeroPng(8193, 2, 1, 0), ImageContainers::kCommon);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, ImageOf(8193, 2, std::vector<std::uint32_t>(8193 * 2, 0xFF000000)));
}

// A PNG whose header claims a large image and whose data ends early passes every check of the
// format; decoding it must cost the rows its data holds, not the pixels its header claims
// (256 MiB for 8192 x 8192), and must fail.
TEST(ImageCodecTest, APngWhoseDataEndsEarlyCostsWhatItHoldsNotWhatItsHeaderClaims) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* why;
    std::uint32_t width, height;
    std::uint8_t depth, colorType;
    bool interlaced;
    std::uint64_t zeros;  // What its data inflates to; 0: stored rows (rowsOfData).
    std::uint32_t rowsOfData;
    std::uint64_t budget;  // The most its decoding may raise the peak memory.
  };
  const Case cases[] = {
      {"the 69-byte file: 8192 x 8192 RGBA and four bytes", 8192, 8192, 8, 6, false, 4, 0, kMiB},
      {"the same, interlaced", 8192, 8192, 8, 6, true, 4, 0, kMiB},
      {"16-bit RGBA, half a row", 8192, 8192, 16, 6, false, 32768, 0, kMiB},
      {"100 rows of 4096 x 4096 RGBA stored whole, as many bytes as pixels", 4096, 4096, 8, 6,
       false, 0, 100, 4 * 100 * 4096 * 4 + kMiB},
  };
  // The codec's code and its first buffers are in before anything is measured.
  ASSERT_TRUE(DecodeImage(BuildPng({1, 1, 8, 6, false, {}, {}, {{1, 2, 3, 4}}}),
                          ImageContainers::kPngOnly));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Testing::TestPng stored{c.width, c.height, c.depth, c.colorType, c.interlaced, {}, {}, {}};
    stored.rows.assign(c.rowsOfData, Bytes(std::size_t{c.width} * 4, 0x5A));
    const Bytes png = c.zeros != 0 ? Testing::BuildShortPng(c.width, c.height, c.depth, c.colorType,
                                                            c.interlaced, c.zeros)
                                   : BuildPng(stored);
    const Testing::PeakMemoryProbe probe;
    EXPECT_FALSE(DecodeImage(png, ImageContainers::kPngOnly));
    const std::optional<std::uint64_t> rise = probe.RiseBytes();
    ASSERT_TRUE(rise.has_value()) << "the system tells no peak memory";
    EXPECT_LT(*rise, c.budget) << "the peak rose by " << *rise << " bytes";
  }
  EXPECT_EQ(Testing::BuildShortPng(8192, 8192, 8, 6, false, 4).size(), 69u);
}

TEST(ImageCodecTest, EncodeRefusesAnImageWhosePixelsDoNotMatchItsSize) {
  EXPECT_FALSE(EncodePng(BgraImage{2, 2, Bytes(15, 0)}));
  EXPECT_FALSE(EncodePng(BgraImage{0, 1, {}}));
}

}  // namespace
}  // namespace Quillbay::Components
