#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "components/clipboard_payload_rules.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBitFields = 3;

struct Dib {
  std::uint32_t headerSize = 40;
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t imageSize = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorSpace = 0;   // V5 only.
  std::uint32_t profileData = 0;  // V5 only.
  std::uint32_t profileSize = 0;  // V5 only.
};

void PutLe32(Bytes& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The bytes a well-formed block of this header needs, worked out here independently of the
// rule: header, palette (2^bits entries unless colorsUsed says otherwise), the three masks of
// a 40-byte BI_BITFIELDS header, and rows padded to 4 bytes.
std::uint64_t RequiredBytes(const Dib& h) {
  std::uint64_t colors = h.colorsUsed != 0 ? h.colorsUsed : (h.bits <= 8 ? 1u << h.bits : 0);
  std::uint64_t bytes = h.headerSize + 4 * colors;
  if (h.compression == kBitFields && h.headerSize == 40) bytes += 12;
  const std::uint64_t rowBits = static_cast<std::uint64_t>(h.width > 0 ? h.width : 0) * h.bits;
  const std::uint64_t rows = h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
  return bytes + (rowBits + 31) / 32 * 4 * rows;
}

Bytes Build(const Dib& h, std::size_t size) {
  Bytes d(size, 0);
  PutLe32(d, 0, h.headerSize);
  PutLe32(d, 4, static_cast<std::uint32_t>(h.width));
  PutLe32(d, 8, static_cast<std::uint32_t>(h.height));
  d[12] = static_cast<std::uint8_t>(h.planes);
  d[13] = static_cast<std::uint8_t>(h.planes >> 8);
  d[14] = static_cast<std::uint8_t>(h.bits);
  d[15] = static_cast<std::uint8_t>(h.bits >> 8);
  PutLe32(d, 16, h.compression);
  PutLe32(d, 20, h.imageSize);
  PutLe32(d, 32, h.colorsUsed);
  if (h.headerSize == 124) {
    PutLe32(d, 56, h.colorSpace);
    PutLe32(d, 112, h.profileData);
    PutLe32(d, 116, h.profileSize);
  }
  return d;
}

// `extra` bytes more (or fewer) than the block needs.
Bytes BuildWith(const Dib& h, std::int64_t extra) {
  return Build(h, static_cast<std::size_t>(static_cast<std::int64_t>(RequiredBytes(h)) + extra));
}

TEST(DibValidationTest, HeaderFieldsAndPixelRoom) {
  Dib v4;
  v4.headerSize = 108;
  Dib v5;
  v5.headerSize = 124;
  Dib topDown;
  topDown.height = -2;
  Dib fields40;
  fields40.bits = 32;
  fields40.compression = kBitFields;
  Dib fields16 = fields40;
  fields16.bits = 16;
  Dib fields24 = fields40;
  fields24.bits = 24;
  Dib fieldsV5 = fields40;
  fieldsV5.headerSize = 124;
  Dib palette8;
  palette8.bits = 8;
  Dib shortPalette = palette8;
  shortPalette.colorsUsed = 16;
  Dib paletteTooLong = palette8;
  paletteTooLong.colorsUsed = 257;
  Dib palette1;
  palette1.bits = 1;
  palette1.width = 33;  // Two 32-bit words a row.
  Dib palette4;
  palette4.bits = 4;
  Dib tableWith24 = Dib{};
  tableWith24.colorsUsed = 3;  // An optional table before true-colour pixels.
  Dib zeroWidth;
  zeroWidth.width = 0;
  Dib negativeWidth;
  negativeWidth.width = -3;
  Dib zeroHeight;
  zeroHeight.height = 0;
  Dib twoPlanes;
  twoPlanes.planes = 2;
  Dib bits2;
  bits2.bits = 2;
  Dib bits0;
  bits0.bits = 0;
  Dib rle8;
  rle8.bits = 8;
  rle8.compression = 1;
  Dib png;
  png.compression = 5;
  Dib header64;
  header64.headerSize = 64;
  Dib linked = v5;
  linked.colorSpace = 0x4C494E4B;
  Dib embedded = v5;
  embedded.colorSpace = 0x4D424544;
  Dib profileData = v5;
  profileData.profileData = 124;
  Dib profileSize = v5;
  profileSize.profileSize = 1;
  Dib srgb = v5;
  srgb.colorSpace = 0x73524742;  // 'sRGB'

  struct Case {
    Dib header;
    std::int64_t extra;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {Dib{}, 0, true, "24-bit, rows padded to 4 bytes"},
      {Dib{}, -1, false, "one pixel byte short"},
      {Dib{}, 1, true, "trailing bytes are allowed"},
      {v4, 0, true, "BITMAPV4HEADER"},
      {v5, 0, true, "BITMAPV5HEADER without a profile"},
      {srgb, 0, true, "BITMAPV5HEADER in sRGB"},
      {topDown, 0, true, "negative height is top-down"},
      {fields40, 0, true, "40-byte header with BI_BITFIELDS and its 12 mask bytes"},
      {fields40, -1, false, "BI_BITFIELDS one mask byte short"},
      {fields16, 0, true, "BI_BITFIELDS at 16 bits"},
      {fields24, 0, false, "BI_BITFIELDS needs 16 or 32 bits"},
      {fieldsV5, 0, true, "BI_BITFIELDS masks live inside a V5 header"},
      {palette8, 0, true, "8 bits with the full 256-colour palette"},
      {palette8, -1, false, "8 bits, one byte short"},
      {shortPalette, 0, true, "colours-used shortens the palette"},
      {paletteTooLong, 0, false, "more colours than 8 bits can index"},
      {palette1, 0, true, "1 bit"},
      {palette1, -1, false, "1 bit, one byte short"},
      {palette4, 0, true, "4 bits"},
      {tableWith24, 0, true, "colour table before 24-bit pixels"},
      {zeroWidth, 0, false, "width 0"},
      {negativeWidth, 64, false, "negative width"},
      {zeroHeight, 0, false, "height 0"},
      {twoPlanes, 0, false, "two planes"},
      {bits2, 0, false, "2 bits per pixel"},
      {bits0, 64, false, "0 bits per pixel"},
      {rle8, 0, false, "run-length compression"},
      {png, 0, false, "embedded PNG compression"},
      {header64, 64, false, "64-byte OS/2 header"},
      {linked, 0, false, "linked colour profile"},
      {embedded, 0, false, "embedded colour profile"},
      {profileData, 0, false, "profile data offset"},
      {profileSize, 0, false, "profile size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidDib(BuildWith(c.header, c.extra)), c.valid);
  }
}

TEST(DibValidationTest, ImageSizeFieldBounds) {
  const Dib base;  // 3 x 2, 24 bits: rows of 12 bytes.
  const std::uint32_t pixels = 24;
  const std::int64_t slack = 5;  // Bytes after the pixels.
  struct Case {
    std::uint32_t imageSize;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {0, true, "zero means unstated"},
      {pixels - 1, false, "one under the rows' size"},
      {pixels, true, "exactly the rows' size"},
      {pixels + slack, true, "exactly the bytes after the header"},
      {pixels + slack + 1, false, "one over the bytes after the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Dib h = base;
    h.imageSize = c.imageSize;
    EXPECT_EQ(IsValidDib(BuildWith(h, slack)), c.valid);
  }
}

TEST(DibValidationTest, PixelCountLimit) {
  // 1 bit per pixel keeps the blocks small: 8192 x 8192 is exactly 0x4000000 pixels.
  Dib atLimit;
  atLimit.bits = 1;
  atLimit.width = 8192;
  atLimit.height = 8192;
  EXPECT_TRUE(IsValidDib(BuildWith(atLimit, 0)));
  Dib overLimit = atLimit;
  overLimit.width = 8193;
  overLimit.height = 8193;
  EXPECT_FALSE(IsValidDib(BuildWith(overLimit, 0))) << "pixel count, not room, refuses it";
  Dib wideOver = atLimit;
  wideOver.width = 0x4000001;
  wideOver.height = 1;
  EXPECT_FALSE(IsValidDib(BuildWith(wideOver, 0)));
}

// Headers whose products wrap in 32 bits to something small that would fit the block.
TEST(DibValidationTest, HostileHeadersThatWrapIn32Bits) {
  Dib pixels;
  pixels.bits = 32;
  pixels.width = 65536;
  pixels.height = 65536;  // 2^32 pixels: 0 in 32 bits; the rows' size wraps as well.
  Dib pixelsBottomUp = pixels;
  pixelsBottomUp.height = -65536;
  Dib palette;
  palette.colorsUsed = 0x40000000;  // 4 x colours = 2^32: 0 in 32 bits.
  Dib paletteOffset;
  paletteOffset.colorsUsed = 0x3FFFFFF6;  // Header + 4 x colours = 2^32: 0 in 32 bits.
  Dib rows;
  rows.bits = 32;
  rows.width = 0x4000;
  rows.height = 0x1000;  // 0x4000000 pixels, 2^28 bytes of rows: in range, far beyond the block.
  Dib lowestHeight;
  lowestHeight.height = std::numeric_limits<std::int32_t>::min();
  lowestHeight.width = 1;
  const Dib cases[] = {pixels, pixelsBottomUp, palette, paletteOffset, rows, lowestHeight};
  for (const Dib& h : cases) {
    SCOPED_TRACE(testing::Message() << h.width << " x " << h.height << " colours " << h.colorsUsed);
    EXPECT_FALSE(IsValidDib(Build(h, 4096)));
  }
}

TEST(DibValidationTest, BlockSizeBounds) {
  EXPECT_FALSE(IsValidDib(Bytes(39, 0)));
  Dib tiny;
  tiny.width = 1;
  tiny.height = 1;
  tiny.bits = 32;
  EXPECT_EQ(RequiredBytes(tiny), 44u);
  EXPECT_FALSE(IsValidDib(Build(tiny, 40))) << "a header alone has no pixels";
  Dib headerTooLarge;
  headerTooLarge.headerSize = 124;
  EXPECT_FALSE(IsValidDib(Build(headerTooLarge, 120))) << "header larger than the block";
}

TEST(DibValidationTest, LargestBlockAndOneByteMore) {
  // The largest header, a 256-entry table and 0x4000000 pixels of 4 bytes.
  Dib largest;
  largest.headerSize = 124;
  largest.bits = 32;
  largest.colorsUsed = 256;
  largest.width = 8192;
  largest.height = 8192;
  const std::uint64_t size = RequiredBytes(largest);
  ASSERT_EQ(size, 0x1000047Cu);
  Bytes block;
  block.reserve(size + 1);  // One allocation for both checks.
  block = Build(largest, size);
  EXPECT_TRUE(IsValidDib(block));
  block.push_back(0);
  EXPECT_FALSE(IsValidDib(block)) << "trailing bytes are allowed, but not past the size limit";
}

}  // namespace
}  // namespace Quillbay::Components
