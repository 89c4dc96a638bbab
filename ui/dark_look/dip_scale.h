#pragma once
// The dark windows' layouts are written at 96 DPI and scaled to the DPI of the window's monitor.

#include <cstdint>

namespace Quillbay::UI {

// value * dpi / 96 rounded half away from zero, as Win32's MulDiv rounds.
int ScaleDip(int value, std::uint32_t dpi);

// A font height for `points` at `dpi`: negative, so it is the character height (MulDiv(points,
// dpi, 72) negated).
int FontHeightForPoints(int points, std::uint32_t dpi);

}  // namespace Quillbay::UI
