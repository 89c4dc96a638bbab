#include "network/base/text_encoding.h"

#include "network/base/utf8_decoder.h"

namespace Quillbay {
namespace {

bool IsSurrogate(std::uint32_t unit, std::uint32_t first) {
  return unit >= first && unit <= first + 0x3FF;
}

void AppendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::size_t Utf16Length(const std::wstring& wide) noexcept {
  std::size_t units = 0;
  for (const wchar_t c : wide) units += 1 + (static_cast<std::uint32_t>(c) >> 16 != 0);
  return units;
}

std::wstring WideFromUtf16Le(const std::uint8_t* bytes, std::size_t units) {
  std::wstring wide;
  wide.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if constexpr (sizeof(wchar_t) == 4) {
      if (IsSurrogate(unit, 0xD800) && i + 1 < units) {
        const std::uint32_t next = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
        if (IsSurrogate(next, 0xDC00)) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          ++i;
        }
      }
    }
    wide += static_cast<wchar_t>(unit);
  }
  return wide;
}

void AppendUtf16Le(std::vector<std::uint8_t>& out, const std::wstring& wide) {
  for (const wchar_t c : wide) {
    const auto codePoint = static_cast<std::uint32_t>(c);
    if (codePoint > 0xFFFF) {  // Only where wchar_t holds UTF-32.
      AppendUnit(out, 0xD800 + ((codePoint - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      AppendUnit(out, codePoint);
    }
  }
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
