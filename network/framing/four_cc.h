#pragma once
// Packet type codes: four ASCII letters in a u32, first letter in the most significant byte,
// so that the big-endian bytes on the wire read as the code itself.

#include <cstdint>
#include <string>

namespace Quillbay::Network {

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The four characters, most significant byte first; bytes outside 0x20..0x7E become "?".
std::string FourCCText(std::uint32_t type);

}  // namespace Quillbay::Network
