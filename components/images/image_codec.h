#pragma once
// The platform's image codec, the one place that decodes compressed images and encodes PNG:
// Windows Imaging Component on Windows; libpng on the host build, which decodes PNG only and
// refuses every other container exactly as it refuses undecodable bytes. Neither checks the
// PNG rules of a clipboard payload; its callers do. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "components/images/bgra_image.h"

namespace Quillbay::Components {

enum class ImageContainers {
  kPngOnly,
  kCommon,  // PNG, JPEG, TIFF, BMP and GIF.
};

// Decodes a single-frame image of an accepted container into BGRA. None for empty data or data
// above kMaxEncodedImageBytes, another container, several frames, a frame above the size
// bounds, or any decoding failure. The frame size is checked before the pixels are reserved.
std::optional<BgraImage> DecodeImage(const std::vector<std::uint8_t>& data,
                                     ImageContainers accepted);

// Encodes a valid image as a 32-bit BGRA (RGBA on disk) PNG; none for an invalid image, a
// result above kMaxEncodedImageBytes or any encoder failure.
std::optional<std::vector<std::uint8_t>> EncodePng(const BgraImage& image);

}  // namespace Quillbay::Components
