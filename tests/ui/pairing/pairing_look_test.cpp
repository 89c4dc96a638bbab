#include "ui/pairing/pairing_look.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(PairingLookTest, VariantsDifferInWordingAndColour) {
  struct Case {
    bool identityChanged;
    const wchar_t* title;
    const wchar_t* heading;
    const wchar_t* subHeading;
    Colour accent, badgeFill, badgeOutline, subHeadingColour;
  };
  const Case cases[] = {
      {false, L"Pair - Quillbay Clipboard", L"Pair with Quillbay Clipboard",
       L"Confirm this code on both devices.", 0xFFCD60, 0x392D12, 0x7E6528, 0xBEB4AE},
      // The re-check's sub-heading is in its accent colour.
      {true, L"Security check - Quillbay Clipboard", L"Verify this device again",
       L"The saved security identity has changed.", 0x4CC4FF, 0x182D37, 0x225B77, 0x4CC4FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identityChanged);
    const PairingVariant variant = PairingVariantFor(c.identityChanged);
    EXPECT_STREQ(variant.windowTitle, c.title);
    EXPECT_STREQ(variant.heading, c.heading);
    EXPECT_STREQ(variant.subHeading, c.subHeading);
    EXPECT_EQ(variant.accent, c.accent);
    EXPECT_EQ(variant.badgeFill, c.badgeFill);
    EXPECT_EQ(variant.badgeOutline, c.badgeOutline);
    EXPECT_EQ(variant.subHeadingColour, c.subHeadingColour);
  }
}

TEST(PairingLookTest, EmptyNameShowsUnknownDevice) {
  EXPECT_EQ(PairingDeviceName(L""), L"Unknown device");
  EXPECT_EQ(PairingDeviceName(L"Laptop"), L"Laptop");
}

TEST(PairingLookTest, ButtonColoursByState) {
  struct Case {
    int id;
    bool pressed, hot, focused;
    Colour fill, outline, text;
  };
  const Case cases[] = {
      {1, false, false, false, 0xFFCD60, 0xFFCD60, 0x221B0A},
      {1, false, true, false, 0xFFDA80, 0xFFEBB9, 0x221B0A},
      {1, true, false, false, 0xD3A641, 0xFFCD60, 0x221B0A},
      {1, true, true, true, 0xD3A641, 0xFFEBB9, 0x221B0A},
      {1, false, false, true, 0xFFCD60, 0xFFCD60, 0x221B0A},
      {2, false, false, false, 0x29221F, 0x554A45, 0xF9F7F6},
      {2, false, false, true, 0x29221F, 0x897A73, 0xF9F7F6},
      {2, false, true, false, 0x372E2A, 0x897A73, 0xF9F7F6},
      {2, true, false, false, 0x443B37, 0x554A45, 0xF9F7F6},
      {2, true, true, false, 0x443B37, 0x897A73, 0xF9F7F6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id=" << c.id << " pressed=" << c.pressed << " hot=" << c.hot
                                    << " focused=" << c.focused);
    const ButtonColours colours = PairingButtonColours(c.id, c.pressed, c.hot, c.focused);
    EXPECT_EQ(colours.fill, c.fill);
    EXPECT_EQ(colours.outline, c.outline);
    EXPECT_EQ(colours.text, c.text);
  }
}

}  // namespace
}  // namespace Quillbay::UI
