// Host build: wchar_t holds UTF-32 code points.
#include "network/base/text_encoding.h"
#include "network/base/utf8_decoder.h"

namespace Quillbay {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::wstring Decode(const std::string& utf8, bool strict) {
  std::wstring wide;
  wide.reserve(utf8.size());
  Utf8Decoder decoder(utf8);
  char32_t c = 0;
  while (!decoder.AtEnd()) {
    if (decoder.Next(c)) {
      wide += static_cast<wchar_t>(c);
    } else if (strict) {
      return {};
    } else {
      wide += static_cast<wchar_t>(kReplacement);
    }
  }
  return wide;
}

std::string Encode(const std::wstring& wide, bool strict) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (const wchar_t w : wide) {
    const auto c = static_cast<std::uint32_t>(w);
    if (IsScalarValue(c)) {
      AppendUtf8(utf8, c);
    } else if (strict) {
      return {};
    } else {
      AppendUtf8(utf8, kReplacement);
    }
  }
  return utf8;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return Decode(utf8, true); }
std::string WideToUtf8(const std::wstring& wide) { return Encode(wide, true); }
std::wstring Utf8ToWideReplacing(const std::string& utf8) { return Decode(utf8, false); }
std::string WideToUtf8Replacing(const std::wstring& wide) { return Encode(wide, false); }

}  // namespace Quillbay
