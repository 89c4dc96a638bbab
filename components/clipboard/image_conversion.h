#pragma once
// Conversions between the image forms of the clipboard and of a payload: DIB blocks (CF_DIB,
// CF_DIBV5, payload kind 2), PNG (payload kind 5), the other formats that programs copy (TIFF,
// JPEG, GIF), all through one in-memory form, BgraImage. Every PNG decoded as PNG or produced
// passes IsValidPng. Pure (the codec keeps no state), never throws for bad input, never logs;
// any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "components/images/bgra_image.h"

namespace Quillbay::Components {

// A CF_DIB or CF_DIBV5 block (header, masks or palette, pixels) that passes IsValidDib, as a
// top-down image. 16- and 32-bit pixels use the block's masks (BI_BITFIELDS) or the defaults
// 5-5-5 and 8-8-8; alpha comes only from an alpha mask, otherwise it is 255. None when a mask
// is not one run of bits or masks overlap, or a palette index is beyond the palette.
std::optional<BgraImage> DibToBgra(const std::vector<std::uint8_t>& dib);

// A CF_DIBV5 block: a 124-byte BITMAPV5HEADER (32 bits, BI_BITFIELDS with BGRA masks, sRGB,
// negative height for top-down rows) followed by the pixels as they stand.
std::optional<std::vector<std::uint8_t>> BgraToDibV5(const BgraImage& image);

// PNG when `requirePng` (checked by IsValidPng first), otherwise PNG, JPEG, TIFF, BMP or GIF;
// one frame only. On the host build every container but PNG is refused.
std::optional<BgraImage> DecodeImageToBgra(const std::vector<std::uint8_t>& data, bool requirePng);

// PNG data that passes IsValidPng.
std::optional<std::vector<std::uint8_t>> EncodeBgraToPng(const BgraImage& image);

// True when `mask` is not zero, has no bit at or above `bitsPerPixel` (when that is below 32)
// and its set bits form one contiguous run.
bool IsContiguousMask(std::uint32_t mask, std::uint32_t bitsPerPixel);

}  // namespace Quillbay::Components
