#pragma once
// CRC-32 as PNG (and zlib, and Ethernet) define it: reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF.

#include <cstddef>
#include <cstdint>

namespace Quillbay::Components {

// Continues `crc` (the result of an earlier call, 0 to start) over `size` more bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace Quillbay::Components
