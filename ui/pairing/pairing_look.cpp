#include "ui/pairing/pairing_look.h"

namespace Quillbay::UI {
namespace {

constexpr Colour kSecondaryText = 0xBEB4AE;

}  // namespace

PairingVariant PairingVariantFor(bool identityChanged) {
  if (identityChanged) {
    return {L"Security check - Quillbay Clipboard",
            L"Verify this device again",
            L"The saved security identity has changed.",
            0x4CC4FF,
            0x182D37,
            0x225B77,
            0x4CC4FF};
  }
  return {L"Pair - Quillbay Clipboard",
          L"Pair with Quillbay Clipboard",
          L"Confirm this code on both devices.",
          0xFFCD60,
          0x392D12,
          0x7E6528,
          kSecondaryText};
}

std::wstring PairingDeviceName(const std::wstring& deviceName) {
  return deviceName.empty() ? L"Unknown device" : deviceName;
}

ButtonColours PairingButtonColours(int buttonId, bool pressed, bool hot, bool focused) {
  if (buttonId == kAllowButtonId) {
    const Colour outline = hot ? 0xFFEBB9 : 0xFFCD60;
    const Colour fill = pressed ? 0xD3A641 : (hot ? 0xFFDA80 : 0xFFCD60);
    return {fill, outline, 0x221B0A};
  }
  const Colour outline = (hot || focused) ? 0x897A73 : 0x554A45;
  const Colour fill = pressed ? 0x443B37 : (hot ? 0x372E2A : 0x29221F);
  return {fill, outline, 0xF9F7F6};
}

}  // namespace Quillbay::UI
