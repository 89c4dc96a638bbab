#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "components/clipboard/clipboard_payload_rules.h"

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
  constexpr std::uint32_t kV4 = 108, kV5 = 124;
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
      {{.headerSize = kV4}, 0, true, "BITMAPV4HEADER"},
      {{.headerSize = kV5}, 0, true, "BITMAPV5HEADER without a profile"},
      {{.headerSize = kV5, .colorSpace = 0x73524742}, 0, true, "BITMAPV5HEADER in sRGB"},
      {{.height = -2}, 0, true, "negative height is top-down"},
      {{.bits = 32, .compression = kBitFields},
       0,
       true,
       "40-byte header with BI_BITFIELDS and its 12 mask bytes"},
      {{.bits = 32, .compression = kBitFields}, -1, false, "BI_BITFIELDS one mask byte short"},
      {{.bits = 16, .compression = kBitFields}, 0, true, "BI_BITFIELDS at 16 bits"},
      {{.bits = 24, .compression = kBitFields}, 0, false, "BI_BITFIELDS needs 16 or 32 bits"},
      {{.headerSize = kV5, .bits = 32, .compression = kBitFields},
       0,
       true,
       "BI_BITFIELDS masks live inside a V5 header"},
      {{.bits = 8}, 0, true, "8 bits with the full 256-colour palette"},
      {{.bits = 8}, -1, false, "8 bits, one byte short"},
      {{.bits = 8, .colorsUsed = 16}, 0, true, "colours-used shortens the palette"},
      {{.bits = 8, .colorsUsed = 257}, 0, false, "more colours than 8 bits can index"},
      {{.width = 33, .bits = 1}, 0, true, "1 bit, two 32-bit words a row"},
      {{.width = 33, .bits = 1}, -1, false, "1 bit, one byte short"},
      {{.bits = 4}, 0, true, "4 bits"},
      {{.colorsUsed = 3}, 0, true, "colour table before 24-bit pixels"},
      {{.width = 0}, 0, false, "width 0"},
      {{.width = -3}, 64, false, "negative width"},
      {{.height = 0}, 0, false, "height 0"},
      {{.planes = 2}, 0, false, "two planes"},
      {{.bits = 2}, 0, false, "2 bits per pixel"},
      {{.bits = 0}, 64, false, "0 bits per pixel"},
      {{.bits = 8, .compression = 1}, 0, false, "run-length compression"},
      {{.compression = 5}, 0, false, "embedded PNG compression"},
      {{.headerSize = 64}, 64, false, "64-byte OS/2 header"},
      {{.headerSize = kV5, .colorSpace = 0x4C494E4B}, 0, false, "linked colour profile"},
      {{.headerSize = kV5, .colorSpace = 0x4D424544}, 0, false, "embedded colour profile"},
      {{.headerSize = kV5, .profileData = 124}, 0, false, "profile data offset"},
      {{.headerSize = kV5, .profileSize = 1}, 0, false, "profile size"},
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
  EXPECT_TRUE(IsValidDib(BuildWith({.width = 8192, .height = 8192, .bits = 1}, 0)));
  EXPECT_FALSE(IsValidDib(BuildWith({.width = 8193, .height = 8193, .bits = 1}, 0)))
      << "pixel count, not room, refuses it";
  EXPECT_TRUE(IsValidDib(BuildWith({.width = 0x4000000, .height = 1, .bits = 1}, 0)));
  EXPECT_FALSE(IsValidDib(BuildWith({.width = 0x4000001, .height = 1, .bits = 1}, 0)));
}

// Headers whose products wrap in 32 bits to something small that would fit the block.
TEST(DibValidationTest, HostileHeadersThatWrapIn32Bits) {
  const Dib cases[] = {
      // 2^32 pixels: 0 in 32 bits; the rows' size wraps as well.
      {.width = 65536, .height = 65536, .bits = 32},
      {.width = 65536, .height = -65536, .bits = 32},
      {.colorsUsed = 0x40000000},  // 4 x colours = 2^32: 0 in 32 bits.
      {.colorsUsed = 0x3FFFFFF6},  // Header + 4 x colours = 2^32: 0 in 32 bits.
      // 0x4000000 pixels, 2^28 bytes of rows: in range, far beyond the block.
      {.width = 0x4000, .height = 0x1000, .bits = 32},
      {.width = 1, .height = std::numeric_limits<std::int32_t>::min()},
  };
  for (const Dib& h : cases) {
    SCOPED_TRACE(testing::Message() << h.width << " x " << h.height << " colours " << h.colorsUsed);
    EXPECT_FALSE(IsValidDib(Build(h, 4096)));
  }
}

TEST(DibValidationTest, BlockSizeBounds) {
  EXPECT_FALSE(IsValidDib(Bytes(39, 0)));
  const Dib tiny{.width = 1, .height = 1, .bits = 32};
  EXPECT_EQ(RequiredBytes(tiny), 44u);
  EXPECT_FALSE(IsValidDib(Build(tiny, 40))) << "a header alone has no pixels";
  EXPECT_FALSE(IsValidDib(Build({.headerSize = 124}, 120))) << "header larger than the block";
}

TEST(DibValidationTest, LargestBlockAndOneByteMore) {
  // The largest header, a 256-entry table and 0x4000000 pixels of 4 bytes.
  const Dib largest{
      .headerSize = 124, .width = 8192, .height = 8192, .bits = 32, .colorsUsed = 256};
  const std::uint64_t size = RequiredBytes(largest);
  ASSERT_EQ(size, 0x1000047Cu);
  Bytes block = Build(largest, size + 1);
  EXPECT_FALSE(IsValidDib(block)) << "trailing bytes are allowed, but not past the size limit";
  block.pop_back();
  EXPECT_TRUE(IsValidDib(block));
}

}  // namespace
}  // namespace Quillbay::Components
