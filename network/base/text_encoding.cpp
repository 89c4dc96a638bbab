#include "network/base/text_encoding.h"

#include "network/base/utf8_decoder.h"

namespace Quillbay {

std::size_t Utf16Length(const std::wstring& wide) noexcept {
  std::size_t units = 0;
  for (const wchar_t c : wide) units += 1 + (static_cast<std::uint32_t>(c) >> 16 != 0);
  return units;
}

bool IsValidUtf8(const std::string& utf8) noexcept {
  Utf8Decoder decoder(utf8);
  char32_t codePoint = 0;
  while (!decoder.AtEnd()) {
    if (!decoder.Next(codePoint)) return false;
  }
  return true;
}

}  // namespace Quillbay
