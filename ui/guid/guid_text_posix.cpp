// Host build: a random version-4 GUID from the secure generator, written as Windows writes one.
#include <array>
#include <cstdint>

#include "network/base/secure_random.h"
#include "ui/guid/guid_text.h"

namespace Quillbay::UI {

GuidTextResult NewGuidText(std::wstring& text) {
  text.clear();
  std::array<std::uint8_t, 16> bytes{};
  if (!FillSecureRandom(bytes.data(), bytes.size())) return GuidTextResult::kCreateFailed;
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // Version 4.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant.
  constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  text = L"{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  text += L'}';
  return GuidTextResult::kOk;
}

}  // namespace Quillbay::UI
