#include "ui/pairing/pairing_look.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(PairingLookTest, VariantsDifferInWordingAndColour) {
  const PairingVariant first = PairingVariantFor(false);
  EXPECT_STREQ(first.windowTitle, L"Pair - Quillbay Clipboard");
  EXPECT_STREQ(first.heading, L"Pair with Quillbay Clipboard");
  EXPECT_STREQ(first.subHeading, L"Confirm this code on both devices.");
  EXPECT_EQ(first.accent, 0xFFCD60u);
  EXPECT_EQ(first.badgeFill, 0x392D12u);
  EXPECT_EQ(first.badgeOutline, 0x7E6528u);
  EXPECT_EQ(first.subHeadingColour, 0xBEB4AEu);

  const PairingVariant recheck = PairingVariantFor(true);
  EXPECT_STREQ(recheck.windowTitle, L"Security check - Quillbay Clipboard");
  EXPECT_STREQ(recheck.heading, L"Verify this device again");
  EXPECT_STREQ(recheck.subHeading, L"The saved security identity has changed.");
  EXPECT_EQ(recheck.accent, 0x4CC4FFu);
  EXPECT_EQ(recheck.badgeFill, 0x182D37u);
  EXPECT_EQ(recheck.badgeOutline, 0x225B77u);
  EXPECT_EQ(recheck.subHeadingColour, 0x4CC4FFu) << "the re-check's sub-heading is in the accent";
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

TEST(PairingLookTest, ScalesLikeMulDiv) {
  struct Case {
    int value;
    std::uint32_t dpi;
    int scaled;
  };
  const Case cases[] = {
      {472, 96, 472},
      {472, 144, 708},
      {5, 120, 6} /* 6.25 */,
      {9, 120, 11} /* 11.25 */,
      {2, 168, 4} /* 3.5 rounds up */,
      {-3, 144, -5} /* -4.5 rounds away from zero */,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi);
    EXPECT_EQ(ScaleDip(c.value, c.dpi), c.scaled);
  }
  EXPECT_EQ(FontHeightForPoints(11, 96), -15) << "14.67 rounds to 15";
  EXPECT_EQ(FontHeightForPoints(34, 144), -68);
  EXPECT_EQ(FontHeightForPoints(10, 96), -13);
}

}  // namespace
}  // namespace Quillbay::UI
