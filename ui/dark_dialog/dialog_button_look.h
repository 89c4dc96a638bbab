#pragma once
// How the About and Feedback dialogs paint their owner-drawn buttons: a light primary button
// and dark secondary ones with rounded corners, in COLORREF values (0x00BBGGRR).

#include <cstdint>

namespace Quillbay::UI {

struct DialogButtonColours {
  std::uint32_t fill;
  std::uint32_t outline;
  std::uint32_t text;
};

DialogButtonColours DialogButtonColoursFor(bool primary, bool pressed, bool disabled);

// The corner of the rounded rectangle: 10 pixels at 96 DPI, scaled as MulDiv scales.
int DialogButtonCorner(std::uint32_t dpi);

// The focus rectangle sits this many pixels inside the button.
inline constexpr int kDialogButtonFocusInset = 4;
// A pressed button's text moves right and down by this many pixels.
inline constexpr int kDialogButtonPressedShift = 1;
// Longest button text painted, in characters.
inline constexpr int kDialogButtonMaxText = 127;

}  // namespace Quillbay::UI
