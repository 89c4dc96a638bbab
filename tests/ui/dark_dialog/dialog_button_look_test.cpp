/*
 * Pins the exact colours a dialog button gets for its primary, pressed and disabled flags, and how
 * its corner size follows the DPI; both functions take plain values, so no window is needed.
 */
#include "ui/dark_dialog/dialog_button_look.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

// Pressed changes only the fill, and disabled overrides primary: a disabled primary button has the
// same three colours as a disabled secondary one.
TEST(DialogButtonLookTest, ColoursOfEveryState) {
  struct Case {
    bool primary, pressed, disabled;
    std::uint32_t fill, outline, text;
    const char* why;
  };
  const Case cases[] = {
      {true, false, false, 0xF5F5F5, 0xF5F5F5, 0x0F0F0F, "primary: light with dark text"},
      {true, true, false, 0xCDCDCD, 0xF5F5F5, 0x0F0F0F, "primary pressed: a darker fill"},
      {true, false, true, 0x161616, 0x3A3A3A, 0x7D7D7D, "disabled primary: dark and grey"},
      {true, true, true, 0x303030, 0x3A3A3A, 0x7D7D7D, "disabled primary pressed"},
      {false, false, false, 0x161616, 0x3A3A3A, 0xF5F5F5, "secondary: dark with light text"},
      {false, true, false, 0x303030, 0x3A3A3A, 0xF5F5F5, "secondary pressed"},
      {false, false, true, 0x161616, 0x3A3A3A, 0x7D7D7D, "disabled secondary: grey text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const DialogButtonColours colours = DialogButtonColoursFor(c.primary, c.pressed, c.disabled);
    EXPECT_EQ(colours.fill, c.fill);
    EXPECT_EQ(colours.outline, c.outline);
    EXPECT_EQ(colours.text, c.text);
  }
}

// The corner is 10 at 96 DPI, so 144 DPI gives 10 * 144 / 96 = 15.
TEST(DialogButtonLookTest, CornerScalesWithTheDpi) {
  EXPECT_EQ(DialogButtonCorner(96), 10);
  EXPECT_EQ(DialogButtonCorner(144), 15);
  EXPECT_EQ(DialogButtonCorner(120), 13);  // 12.5 rounds away from zero, as MulDiv does.
}

}  // namespace
}  // namespace Quillbay::UI
