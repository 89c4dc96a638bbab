#include "network/framing/four_cc.h"

namespace Quillbay::Network {

std::string FourCCText(std::uint32_t type) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>(type >> shift);
    text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
  }
  return text;
}

}  // namespace Quillbay::Network
