#include "components/images/bgra_image.h"

namespace Quillbay::Components {

bool IsAllowedImageSize(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kMaxSide = 0x7FFFFFFF;
  return width != 0 && height != 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxImagePixels;
}

bool IsValidBgraImage(const BgraImage& image) {
  return IsAllowedImageSize(image.width, image.height) &&
         image.pixels.size() == std::uint64_t{image.width} * image.height * 4;
}

}  // namespace Quillbay::Components
