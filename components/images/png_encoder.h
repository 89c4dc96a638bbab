#pragma once
// The host build's PNG encoder: 8-bit RGBA, not interlaced, each row filtered with the filter
// whose bytes sum smallest, the image data compressed in horizontal bands on threads of their
// own and joined into one zlib stream (deflate_pieces.h). EncodePng (image_codec.h) uses it.

#include <cstdint>
#include <optional>
#include <vector>

#include "components/images/bgra_image.h"

namespace Quillbay::Components {

// How many bands EncodePngInBands is given for `image` on this machine: one per hardware
// thread, at most 8, each at least 1 MiB of pixels and one row.
unsigned PngEncodingBands(const BgraImage& image);

// Encodes a valid image in `bands` bands (at least 1; more than its rows are as many as its
// rows); none for an invalid image, a result above kMaxEncodedImageBytes or a failure.
std::optional<std::vector<std::uint8_t>> EncodePngInBands(const BgraImage& image, unsigned bands);

}  // namespace Quillbay::Components
