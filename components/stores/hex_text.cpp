#include "components/stores/hex_text.h"

namespace Quillbay::Components {

std::string ToLowerHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0x0F];
  }
  return hex;
}

std::optional<std::uint8_t> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

bool ParseHex(std::string_view text, std::uint8_t* out, std::size_t outSize) {
  if (text.size() % 2 != 0 || text.size() / 2 != outSize) return false;
  for (std::size_t i = 0; i < outSize; ++i) {
    const std::optional<std::uint8_t> high = HexDigitValue(text[2 * i]);
    const std::optional<std::uint8_t> low = HexDigitValue(text[2 * i + 1]);
    if (!high || !low) return false;
    out[i] = static_cast<std::uint8_t>((*high << 4) | *low);
  }
  return true;
}

}  // namespace Quillbay::Components
