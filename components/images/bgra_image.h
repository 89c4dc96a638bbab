#pragma once
// The one in-memory form of every clipboard image, whatever it was read from or will be written
// as: 32-bit pixels of blue, green, red and straight (not premultiplied) alpha, rows from top to
// bottom with no padding. Every producer and consumer checks the bounds below before it reserves
// memory, so no image here is larger than 256 MiB.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillbay::Components {

inline constexpr std::uint64_t kMaxImagePixels = 0x4000000;  // 67,108,864 pixels of 4 bytes.
// Encoded images (PNG, JPEG, TIFF, BMP, GIF) are read and written up to the payload limit.
inline constexpr std::size_t kMaxEncodedImageBytes = 0x8000000;

struct BgraImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes.

  bool operator==(const BgraImage&) const = default;
};

// Width and height from 1 to 2^31 - 1 and at most kMaxImagePixels together. Taken in 64 bits
// so that a header's fields can be passed before anything is multiplied.
bool IsAllowedImageSize(std::uint64_t width, std::uint64_t height);

// An allowed size and exactly width x height x 4 pixel bytes.
bool IsValidBgraImage(const BgraImage& image);

}  // namespace Quillbay::Components
