/*
 * Picks a button's colours from its state and scales its corner; being disabled outranks being
 * primary, so a disabled primary button is painted dark with grey text.
 */
#include "ui/dark_dialog/dialog_button_look.h"

#include "ui/dark_look/dip_scale.h"

namespace Quillbay::UI {

DialogButtonColours DialogButtonColoursFor(bool primary, bool pressed, bool disabled) {
  const bool light = primary && !disabled;
  DialogButtonColours colours{};
  colours.fill = light ? (pressed ? 0xCDCDCD : 0xF5F5F5) : (pressed ? 0x303030 : 0x161616);
  colours.outline = light ? 0xF5F5F5 : 0x3A3A3A;
  colours.text = disabled ? 0x7D7D7D : (primary ? 0x0F0F0F : 0xF5F5F5);
  return colours;
}

// At 144 DPI the corner is 15.
int DialogButtonCorner(std::uint32_t dpi) { return ScaleDip(10, dpi); }

}  // namespace Quillbay::UI
