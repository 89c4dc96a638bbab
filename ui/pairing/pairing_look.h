#pragma once
// How the pairing confirmation window looks: its texts and colours in both variants (a first
// pairing and the security re-check of a device whose stored identity changed), the colours
// of its two buttons in every state. The window code paints from these; they hold no window
// state.

#include <string>

#include "ui/dark_look/colour.h"

namespace Quillbay::UI {

inline constexpr int kPairingClientWidthDip = 472;
inline constexpr int kPairingClientHeightDip = 348;
inline constexpr int kAllowButtonId = 1;   // IDOK
inline constexpr int kCancelButtonId = 2;  // IDCANCEL

struct PairingVariant {
  const wchar_t* windowTitle;
  const wchar_t* heading;
  const wchar_t* subHeading;
  Colour accent;
  Colour badgeFill;
  Colour badgeOutline;
  Colour subHeadingColour;
};

PairingVariant PairingVariantFor(bool identityChanged);

// The name shown for the peer: "Unknown device" when it sent none.
std::wstring PairingDeviceName(const std::wstring& deviceName);

struct ButtonColours {
  Colour fill;
  Colour outline;
  Colour text;
};

ButtonColours PairingButtonColours(int buttonId, bool pressed, bool hot, bool focused);

}  // namespace Quillbay::UI
