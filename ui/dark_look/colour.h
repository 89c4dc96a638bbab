#pragma once
// The colours the dark windows paint with, as COLORREF values (0x00BBGGRR), which GDI takes as
// they are and GDI+ after swapping red and blue.

#include <cstdint>

namespace Quillbay::UI {

using Colour = std::uint32_t;

constexpr Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}

}  // namespace Quillbay::UI
