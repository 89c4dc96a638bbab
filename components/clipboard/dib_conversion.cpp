// DIB blocks to and from BgraImage. Offsets and sizes are taken in 64 bits: the header's
// fields come from whichever program copied the image, or from a peer.
#include <bit>
#include <cstring>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"

namespace Quillbay::Components {
namespace {

constexpr std::uint32_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kV4HeaderBytes = 108;   // BITMAPV4HEADER, the first with an alpha mask.
constexpr std::uint32_t kV5HeaderBytes = 124;   // BITMAPV5HEADER
constexpr std::uint32_t kBitFields = 3;         // BI_BITFIELDS
constexpr std::uint32_t kColorMaskBytes = 12;   // After a 40-byte header with BI_BITFIELDS.

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One channel of a 16- or 32-bit pixel: its bits under the mask, scaled to 0..255. A missing
// mask (alpha, mostly) means fully opaque.
class Channel {
 public:
  explicit Channel(std::uint32_t mask)
      : mask(mask), shift(mask == 0 ? 0 : std::countr_zero(mask)), maximum(mask >> shift) {}

  std::uint8_t From(std::uint32_t pixel) const {
    if (mask == 0) return 255;
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
  }

 private:
  std::uint32_t mask;
  int shift;
  std::uint64_t maximum;
};

}  // namespace

bool IsContiguousMask(std::uint32_t mask, std::uint32_t bitsPerPixel) {
  if (mask == 0) return false;
  if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) return false;
  const std::uint64_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

std::optional<BgraImage> DibToBgra(const std::vector<std::uint8_t>& dib) {
  if (!IsValidDib(dib)) return std::nullopt;
  const std::uint8_t* d = dib.data();
  const std::uint32_t headerSize = Le32(d);
  const std::int64_t width = static_cast<std::int32_t>(Le32(d + 4));
  const std::int64_t height = static_cast<std::int32_t>(Le32(d + 8));
  const std::uint32_t bits = static_cast<std::uint32_t>(d[14] | (d[15] << 8));
  const std::uint32_t compression = Le32(d + 16);
  const bool topDown = height < 0;
  const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -height : height);
  if (!IsAllowedImageSize(static_cast<std::uint64_t>(width), rows)) return std::nullopt;

  std::uint32_t red = bits == 16 ? 0x7C00 : 0xFF0000;
  std::uint32_t green = bits == 16 ? 0x03E0 : 0xFF00;
  std::uint32_t blue = bits == 16 ? 0x001F : 0xFF;
  std::uint32_t alpha = 0;
  if (compression == kBitFields) {
    red = Le32(d + 40);  // In a V4 or V5 header the masks sit at the same offsets.
    green = Le32(d + 44);
    blue = Le32(d + 48);
    alpha = headerSize >= kV4HeaderBytes ? Le32(d + 52) : 0;
  } else if (headerSize >= kV4HeaderBytes && (bits == 16 || bits == 32)) {
    // BI_RGB fixes the colour masks, but a V4 or V5 header still says by its alpha mask whether
    // the pixels carry alpha (programs copy 32-bit images with alpha this way). A mask that
    // cannot be an alpha channel beside the fixed colours is ignored: such a bitmap was always
    // read as opaque and still is.
    const std::uint32_t mask = Le32(d + 52);
    if (IsContiguousMask(mask, bits) && (mask & (red | green | blue)) == 0) alpha = mask;
  }
  // Masks only describe 16- and 32-bit pixels; the others are palette indexes or plain bytes.
  if (bits == 16 || bits == 32) {
    if (!IsContiguousMask(red, bits) || !IsContiguousMask(green, bits) ||
        !IsContiguousMask(blue, bits) || (alpha != 0 && !IsContiguousMask(alpha, bits))) {
      return std::nullopt;
    }
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0 ||
        (alpha & (red | green | blue)) != 0) {
      return std::nullopt;
    }
  }

  const std::uint64_t colorsUsed = Le32(d + 32);
  const std::uint64_t colors = colorsUsed != 0 ? colorsUsed : (bits <= 8 ? 1u << bits : 0);
  std::uint64_t paletteOffset = headerSize;
  if (headerSize == kInfoHeaderBytes && compression == kBitFields) paletteOffset += kColorMaskBytes;
  const std::uint8_t* palette = d + paletteOffset;
  const std::uint8_t* pixels = palette + 4 * colors;
  const std::uint64_t stride = ((bits * static_cast<std::uint64_t>(width) + 31) / 32) * 4;

  const Channel redChannel(red), greenChannel(green), blueChannel(blue), alphaChannel(alpha);
  BgraImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * rows * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::uint8_t* source = pixels + stride * (topDown ? row : rows - 1 - row);
    for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(width); ++x, out += 4) {
      if (bits <= 8) {
        // Indexes fill each byte from its most significant bits.
        const std::uint64_t bitAt = x * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bitAt % 8);
        const std::uint32_t index = (source[bitAt / 8] >> shift) & ((1u << bits) - 1);
        if (index >= colors) return std::nullopt;
        std::memcpy(out, palette + 4 * index, 3);
        out[3] = 255;
      } else if (bits == 24) {
        std::memcpy(out, source + 3 * x, 3);
        out[3] = 255;
      } else {
        const std::uint32_t value =
            bits == 16 ? static_cast<std::uint32_t>(source[2 * x] | (source[2 * x + 1] << 8))
                       : Le32(source + 4 * x);
        out[0] = blueChannel.From(value);
        out[1] = greenChannel.From(value);
        out[2] = redChannel.From(value);
        out[3] = alphaChannel.From(value);
      }
    }
  }
  return image;
}

std::optional<std::vector<std::uint8_t>> BgraToDibV5(const BgraImage& image) {
  if (!IsValidBgraImage(image)) return std::nullopt;
  std::vector<std::uint8_t> dib(kV5HeaderBytes + image.pixels.size(), 0);
  std::uint8_t* h = dib.data();
  PutLe32(h, kV5HeaderBytes);
  PutLe32(h + 4, image.width);
  PutLe32(h + 8,
          static_cast<std::uint32_t>(-static_cast<std::int64_t>(image.height)));  // Top-down.
  h[12] = 1;                                                                      // Planes.
  h[14] = 32;                                                                     // Bits per pixel.
  PutLe32(h + 16, kBitFields);
  PutLe32(h + 20, static_cast<std::uint32_t>(image.pixels.size()));
  PutLe32(h + 40, 0x00FF0000);     // Red.
  PutLe32(h + 44, 0x0000FF00);     // Green.
  PutLe32(h + 48, 0x000000FF);     // Blue.
  PutLe32(h + 52, 0xFF000000);     // Alpha.
  std::memcpy(h + 56, "BGRs", 4);  // LCS_sRGB as the header stores it.
  PutLe32(h + 108, 4);             // LCS_GM_IMAGES.
  std::memcpy(h + kV5HeaderBytes, image.pixels.data(), image.pixels.size());
  return dib;
}

}  // namespace Quillbay::Components
