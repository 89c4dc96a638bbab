#pragma once
// A strict UTF-8 decoder (RFC 3629): no overlong forms, no surrogate code points, nothing
// above U+10FFFF. Used where the platform offers no converter and to check UTF-8 in place.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Quillbay {

class Utf8Decoder {
 public:
  explicit Utf8Decoder(std::string_view text) : text(text) {}

  bool AtEnd() const { return position >= text.size(); }
  // The bytes decoded or skipped so far.
  std::size_t Position() const { return position; }

  // Decodes the next code point. On an invalid sequence returns false and skips the longest
  // invalid prefix (at least one byte), so a caller may substitute and go on.
  bool Next(char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(position);
    if (lead < 0x80) {
      codePoint = lead;
      ++position;
      return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // Allowed range of the second byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // Overlong.
      if (lead == 0xED) high = 0x9F;  // Surrogates.
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      if (lead == 0xF0) low = 0x90;   // Overlong.
      if (lead == 0xF4) high = 0x8F;  // Above U+10FFFF.
    } else {
      ++position;
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const std::size_t at = position + i;
      const std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
      if (at >= text.size() || byte(at) < lo || byte(at) > hi) {
        position = at;
        return false;
      }
      value = (value << 6) | (byte(at) & 0x3F);
    }
    position += length;
    codePoint = value;
    return true;
  }

 private:
  std::string_view text;
  std::size_t position = 0;
};

}  // namespace Quillbay
