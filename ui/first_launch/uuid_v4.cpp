#include "ui/first_launch/uuid_v4.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "network/base/secure_random.h"

namespace Quillbay::UI {

std::string NewUuidV4(const RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (!random || !random(bytes.data(), bytes.size())) {
    throw std::runtime_error("UUID random generation failed");
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::string NewUuidV4() {
  return NewUuidV4(
      [](std::uint8_t* data, std::size_t size) { return FillSecureRandom(data, size); });
}

}  // namespace Quillbay::UI
