/*
 * Converts 96 DPI lengths and point sizes to pixels at a given DPI, in whole numbers, through one
 * shared rounding helper.
 */
#include "ui/dark_look/dip_scale.h"

namespace Quillbay::UI {
namespace {

// MulDiv's rounding: the exact quotient rounded half away from zero.
int MulDivRounded(int value, int numerator, int denominator) {
  // The 64-bit product cannot overflow. For 10 at 120 DPI: 1200 + 48 = 1248, and 1248 / 96 = 13,
  // the exact 12.5 rounded up.
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = denominator / 2;
  const std::int64_t rounded =
      product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
  return static_cast<int>(rounded);
}

}  // namespace

int ScaleDip(int value, std::uint32_t dpi) {
  return MulDivRounded(value, static_cast<int>(dpi), 96);
}

int FontHeightForPoints(int points, std::uint32_t dpi) {
  // 15 points at 96 DPI give -20.
  return -MulDivRounded(points, static_cast<int>(dpi), 72);
}

}  // namespace Quillbay::UI
