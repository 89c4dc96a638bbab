#include "network/base/control_escape.h"

#include <cstdint>

#include "network/base/utf8_decoder.h"

namespace Quillbay {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 15];
}

bool IsEscapedCodePoint(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80) {
      if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\n') {
        out += "\\n";
      } else if (byte == 0) {
        out += "\\0";
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendHex(out, "\\x", byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    Utf8Decoder decoder(text.substr(at));
    char32_t codePoint = 0;
    const bool valid = decoder.Next(codePoint);
    const std::string_view sequence = text.substr(at, decoder.Position());
    at += sequence.size();
    if (valid) {
      if (IsEscapedCodePoint(codePoint)) {
        AppendHex(out, "\\u", codePoint, 4);
      } else {
        out += sequence;
      }
      continue;
    }
    for (const char c : sequence) {
      const auto invalid = static_cast<std::uint8_t>(c);
      if (invalid >= 0x80 && invalid <= 0x9F) {
        AppendHex(out, "\\x", invalid, 2);
      } else {
        out += c;
      }
    }
  }
  return out;
}

}  // namespace Quillbay
