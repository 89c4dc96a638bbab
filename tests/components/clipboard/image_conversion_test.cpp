#include "components/clipboard/image_conversion.h"

#include <gtest/gtest.h>

#include "components/clipboard/clipboard_payload_rules.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::BuildDib;
using Testing::Bytes;
using Testing::ImageOf;
using Testing::TestDib;

constexpr std::uint32_t kBitFields = 3;

std::uint32_t Le32(const Bytes& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

struct DibCase {
  const char* name;
  TestDib dib;
  std::optional<BgraImage> expected;
};

TEST(DibToBgraTest, ConvertsEveryPixelLayout) {
  const DibCase cases[] = {
      {"24-bit bottom-up rows come out top-down, opaque",
       {40, 2, 2, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
       ImageOf(2, 2, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504})},
      {"24-bit top-down rows keep their order",
       {40, 1, -2, 24, 0, {}, 0, {}, {{1, 2, 3}, {4, 5, 6}}},
       ImageOf(1, 2, {0xFF030201, 0xFF060504})},
      {"32-bit BI_RGB ignores the fourth byte",
       {40, 1, 1, 32, 0, {}, 0, {}, {{1, 2, 3, 77}}},
       ImageOf(1, 1, {0xFF030201})},
      {"BITMAPV5HEADER bitfields with an alpha mask keep alpha",
       {124,
        2,
        1,
        32,
        kBitFields,
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        0,
        {},
        {{1, 2, 3, 77, 4, 5, 6, 0}}},
       ImageOf(2, 1, {0x4D030201, 0x00060504})},
      {"BITMAPV5HEADER BI_RGB with an alpha mask keeps alpha",
       {124, 2, 1, 32, 0, {0, 0, 0, 0xFF000000}, 0, {}, {{1, 2, 3, 77, 4, 5, 6, 0}}},
       ImageOf(2, 1, {0x4D030201, 0x00060504})},
      {"BITMAPV4HEADER BI_RGB with an alpha mask keeps alpha",
       {108, 1, 1, 32, 0, {0, 0, 0, 0xFF000000}, 0, {}, {{1, 2, 3, 0x80}}},
       ImageOf(1, 1, {0x80030201})},
      {"BITMAPV5HEADER BI_RGB without an alpha mask is opaque",
       {124, 1, 1, 32, 0, {0, 0, 0, 0}, 0, {}, {{1, 2, 3, 77}}},
       ImageOf(1, 1, {0xFF030201})},
      {"BI_RGB with an alpha mask over a colour ignores it and stays opaque",
       {124, 1, 1, 32, 0, {0, 0, 0, 0xFFFF0000}, 0, {}, {{1, 2, 3, 77}}},
       ImageOf(1, 1, {0xFF030201})},
      {"16-bit BI_RGB 1-5-5-5 takes alpha from the top bit",
       {124, 2, 1, 16, 0, {0, 0, 0, 0x8000}, 0, {}, {{0x1F, 0x80, 0x1F, 0x00}}},
       ImageOf(2, 1, {0xFF0000FF, 0x000000FF})},
      {"BITMAPINFOHEADER bitfields: masks after the header, no alpha",
       {40, 1, 1, 32, kBitFields, {0xFF, 0xFF00, 0xFF0000}, 0, {}, {{1, 2, 3, 77}}},
       ImageOf(1, 1, {0xFF010203})},
      {"16-bit without masks is 5-5-5: 31 -> 255, 16 -> 132, 0 -> 0",
       {40, 1, 1, 16, 0, {}, 0, {}, {{0x1F, 0x40}}},  // Red 16, green 0, blue 31.
       ImageOf(1, 1, {0xFF8400FF})},
      {"16-bit 5-6-5 masks pass",
       {40, 1, 1, 16, kBitFields, {0xF800, 0x07E0, 0x001F}, 0, {}, {{0xE0, 0x07}}},  // Green 63.
       ImageOf(1, 1, {0xFF00FF00})},
      {"8-bit palette",
       {40, 2, 1, 8, 0, {}, 2, {0x102030, 0x405060}, {{1, 0}}},
       ImageOf(2, 1, {0xFF405060, 0xFF102030})},
      {"4-bit palette reads the high nibble first",
       {40, 3, 1, 4, 0, {}, 2, {0x000001, 0x000002}, {{0x01, 0x10}}},
       ImageOf(3, 1, {0xFF000001, 0xFF000002, 0xFF000002})},
      {"1-bit palette reads the high bit first",
       {40, 9, 1, 1, 0, {}, 0, {0x000000, 0xFFFFFF}, {{0x81, 0x80}}},
       ImageOf(9, 1,
               {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                0xFFFFFFFF, 0xFFFFFFFF})},
      {"a palette index beyond the palette refuses the image",
       {40, 2, 1, 8, 0, {}, 2, {0x102030, 0x405060}, {{1, 2}}},
       std::nullopt},
      {"overlapping masks are refused",
       {40, 1, 1, 32, kBitFields, {0xFF0000, 0x1FF00, 0xFF}, 0, {}, {{0, 0, 0, 0}}},
       std::nullopt},
      {"alpha overlapping a colour is refused",
       {108, 1, 1, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF, 0xFF800000}, 0, {}, {{0, 0, 0, 0}}},
       std::nullopt},
      {"a mask that is not one run is refused",
       {40, 1, 1, 16, kBitFields, {0xF000, 0x07E0, 0x0101}, 0, {}, {{0, 0}}},
       std::nullopt},
      {"a mask above the pixel's bits is refused",
       {40, 1, 1, 16, kBitFields, {0x1F0000, 0x07E0, 0x001F}, 0, {}, {{0, 0}}},
       std::nullopt},
  };
  for (const DibCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes dib = BuildDib(c.dib);
    ASSERT_TRUE(IsValidDib(dib));
    EXPECT_EQ(DibToBgra(dib), c.expected);
  }
}

TEST(DibToBgraTest, RefusesWhatTheDibRuleRefuses) {
  Bytes dib = BuildDib({40, 2, 2, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}});
  dib.pop_back();
  EXPECT_FALSE(DibToBgra(dib));
}

TEST(BgraToDibV5Test, WritesTheTopDownHeaderAndThePixels) {
  const BgraImage image = ImageOf(2, 2, {0xFF090807, 0x800C0B0A, 0x00030201, 0xFF060504});
  const std::optional<Bytes> dib = BgraToDibV5(image);
  ASSERT_TRUE(dib);
  ASSERT_EQ(dib->size(), 124u + 16u);
  EXPECT_EQ(Le32(*dib, 0), 124u);
  EXPECT_EQ(Le32(*dib, 4), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(Le32(*dib, 8)), -2);
  EXPECT_EQ(Le32(*dib, 12), 1u | (32u << 16));  // Planes, bits per pixel.
  EXPECT_EQ(Le32(*dib, 16), kBitFields);
  EXPECT_EQ(Le32(*dib, 20), 16u);
  EXPECT_EQ(Le32(*dib, 40), 0x00FF0000u);
  EXPECT_EQ(Le32(*dib, 44), 0x0000FF00u);
  EXPECT_EQ(Le32(*dib, 48), 0x000000FFu);
  EXPECT_EQ(Le32(*dib, 52), 0xFF000000u);
  EXPECT_EQ(Le32(*dib, 56), 0x73524742u);  // LCS_sRGB
  EXPECT_EQ(Le32(*dib, 108), 4u);          // LCS_GM_IMAGES
  EXPECT_EQ(Bytes(dib->begin() + 124, dib->end()), image.pixels);
  // And back, alpha included.
  EXPECT_EQ(DibToBgra(*dib), image);
}

TEST(IsContiguousMaskTest, Table) {
  struct Case {
    std::uint32_t mask, bits;
    bool contiguous;
  } cases[] = {
      {0xF800, 16, true},     {0x07E0, 16, true},      {0x001F, 16, true}, {0xFF000000, 32, true},
      {0xFFFFFFFF, 32, true}, {0x80000000, 32, true},  {0, 32, false},     {0x0101, 16, false},
      {0x10000, 16, false},   {0xF0F00000, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(IsContiguousMask(c.mask, c.bits), c.contiguous);
  }
}

TEST(ImageConversionTest, PngRoundTripsThroughEveryForm) {
  const BgraImage image = ImageOf(2, 1, {0x80FF0000, 0xFF00FF00});
  const std::optional<Bytes> png = EncodeBgraToPng(image);
  ASSERT_TRUE(png);
  EXPECT_TRUE(IsValidPng(*png));
  const std::optional<BgraImage> decoded = DecodeImageToBgra(*png, true);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, image);
  const std::optional<Bytes> dib = BgraToDibV5(*decoded);
  ASSERT_TRUE(dib);
  EXPECT_EQ(DibToBgra(*dib), image);
}

TEST(ImageConversionTest, RequirePngRefusesWhatThePngRuleRefuses) {
  Bytes png = Testing::BuildPng({1, 1, 8, 6, false, {}, {}, {{1, 2, 3, 4}}});
  ASSERT_TRUE(DecodeImageToBgra(png, true));
  png.push_back(0);  // Trailing bytes after IEND: a decoder would not notice.
  EXPECT_FALSE(DecodeImageToBgra(png, true));
  EXPECT_FALSE(DecodeImageToBgra({}, false));
}

// 8193 x 8193 is 67,125,249 pixels, above the bound of 67,108,864.
TEST(ImageConversionTest, An8193Square8193ImageIsRefusedAtEveryStep) {
  // One bit a pixel, every row there: 1028 bytes a row.
  Bytes dib = BuildDib({40, 8193, 8193, 1, 0, {}, 0, {0, 0xFFFFFF}, {}});
  dib.resize(dib.size() + std::size_t{1028} * 8193, 0x55);
  EXPECT_FALSE(DibToBgra(dib));

  const Bytes pngBytes = Testing::BuildZeroPng(8193, 8193, 1, 0);
  EXPECT_FALSE(DecodeImageToBgra(pngBytes, true));
  EXPECT_FALSE(DecodeImageToBgra(pngBytes, false));

  // The encoders refuse what IsValidBgraImage refuses (whose bound has its own test), here
  // without reserving 268 MB of pixels.
  const BgraImage huge{8193, 8193, {}};
  EXPECT_FALSE(BgraToDibV5(huge));
  EXPECT_FALSE(EncodeBgraToPng(huge));
  EXPECT_FALSE(BgraToDibV5(BgraImage{2, 1, Bytes(7, 0)}));
  EXPECT_FALSE(EncodeBgraToPng(BgraImage{2, 1, Bytes(9, 0)}));
}

}  // namespace
}  // namespace Quillbay::Components
