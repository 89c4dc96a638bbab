#pragma once
// How many pixels a PNG's compressed data can hold at most. Deflate turns one byte into at most
// 1032 (two bits for a copy of 258 bytes), so image data shorter than the image's pixels over
// 1032 cannot be whole: such a PNG is refused before any decoder reserves a row, whatever its
// header claims. Pure; any thread.

#include <cstdint>
#include <vector>

namespace Quillbay::Components {

// False for a PNG (by its signature) whose header comes first and whose IDAT chunks together
// hold too few bytes for the pixels of the size, colour type and depth its header gives; true
// for anything else, which the decoders judge themselves.
bool PngDataCanHoldImage(const std::vector<std::uint8_t>& data);

}  // namespace Quillbay::Components
