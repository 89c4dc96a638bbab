#include "components/images/growing_pixels.h"

#include <algorithm>
#include <new>

namespace Quillbay::Components {

GrowingPixels::GrowingPixels(std::uint32_t width, std::uint32_t height, std::size_t encodedBytes)
    : width(width),
      height(height),
      stride(std::size_t{width} * 4),
      wholeBytes(std::size_t{width} * 4 * height),
      wholeAtOnce(wholeBytes / 4 <= encodedBytes) {}

std::uint8_t* GrowingPixels::AppendRows(std::uint32_t rows) {
  if (rows == 0 || rows > height - rowsAppended) return nullptr;
  const std::size_t needed = pixels.size() + stride * rows;
  try {
    if (needed > pixels.capacity()) {
      std::size_t next = std::min(std::max(needed, pixels.capacity() * 4), wholeBytes);
      if (wholeAtOnce) next = wholeBytes;
      pixels.reserve(next);
    }
    pixels.resize(needed);  // Zeroes only the new rows: the pages beyond stay untouched.
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  rowsAppended += rows;
  return pixels.data() + needed - stride * rows;
}

BgraImage GrowingPixels::TakeImage() {
  BgraImage image{width, height, {}};
  if (rowsAppended == height) image.pixels = std::move(pixels);
  return image;
}

}  // namespace Quillbay::Components
