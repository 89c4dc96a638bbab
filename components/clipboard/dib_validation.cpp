// The DIB rule. Every size, offset and stride is computed in 64 bits: the header fields are
// chosen by whoever copied the image (or by a peer), and a 32-bit product of width, height,
// bits or colours wraps to a small number that lets a block with too few pixel bytes through
// to the image decoder.
#include <cstdint>
#include <vector>

#include "components/clipboard/clipboard_payload_rules.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kMinDibBytes = 40;
// The largest block that can be valid: 0x4000000 pixels of 4 bytes, the largest header and
// a full 256-colour palette.
constexpr std::size_t kMaxDibBytes = 0x1000047C;
constexpr std::uint64_t kMaxPixels = 0x4000000;

constexpr std::uint32_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kV4HeaderBytes = 108;   // BITMAPV4HEADER
constexpr std::uint32_t kV5HeaderBytes = 124;   // BITMAPV5HEADER
constexpr std::uint32_t kRgb = 0;               // BI_RGB
constexpr std::uint32_t kBitFields = 3;         // BI_BITFIELDS
constexpr std::uint32_t kColorMaskBytes = 12;   // Red, green and blue masks after a 40-byte header.
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

std::uint16_t Le16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

}  // namespace

bool IsValidDib(const std::vector<std::uint8_t>& d) {
  const std::uint64_t size = d.size();
  if (size < kMinDibBytes || size > kMaxDibBytes) return false;

  const std::uint32_t headerSize = Le32(d, 0);
  if ((headerSize != kInfoHeaderBytes && headerSize != kV4HeaderBytes &&
       headerSize != kV5HeaderBytes) ||
      headerSize > size) {
    return false;
  }
  const std::int64_t width = static_cast<std::int32_t>(Le32(d, 4));
  const std::int64_t height = static_cast<std::int32_t>(Le32(d, 8));
  const std::uint16_t planes = Le16(d, 12);
  const std::uint16_t bits = Le16(d, 14);
  if (width <= 0 || height == 0 || planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  const std::uint32_t compression = Le32(d, 16);
  if (compression != kRgb && !(compression == kBitFields && (bits == 16 || bits == 32))) {
    return false;
  }

  const std::uint64_t colorsUsed = Le32(d, 32);
  const std::uint64_t paletteLimit = bits <= 8 ? std::uint64_t{1} << bits : 0;
  const std::uint64_t colors = colorsUsed != 0 ? colorsUsed : paletteLimit;
  if (bits <= 8 && colors > paletteLimit) return false;

  std::uint64_t pixelOffset = headerSize + 4 * colors;
  if (compression == kBitFields && headerSize == kInfoHeaderBytes) pixelOffset += kColorMaskBytes;

  // A negative height is a top-down image; INT32_MIN has no positive counterpart.
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  if (rows >= 0x80000000u) return false;
  if (static_cast<std::uint64_t>(width) * rows > kMaxPixels) return false;
  if (pixelOffset > size) return false;

  const std::uint64_t stride = ((bits * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
  const std::uint64_t pixelBytes = stride * rows;
  const std::uint64_t available = size - pixelOffset;
  if (pixelBytes > available) return false;

  const std::uint64_t imageSize = Le32(d, 20);
  if (imageSize != 0 && (imageSize < pixelBytes || imageSize > available)) return false;

  if (headerSize == kV5HeaderBytes) {
    const std::uint32_t colorSpace = Le32(d, 56);
    if (Le32(d, 112) != 0 || Le32(d, 116) != 0 || colorSpace == kProfileLinked ||
        colorSpace == kProfileEmbedded) {
      return false;
    }
  }
  return true;
}

}  // namespace Quillbay::Components
