#pragma once
// Big-endian integers in byte buffers, the order of every integer on the wire.

#include <cstdint>
#include <vector>

namespace Quillbay::Network {

inline std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void WriteBigEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

inline void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  WriteBigEndian32(out.data() + at, value);
}

inline std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint64_t ReadBigEndian64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}

inline void AppendBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void AppendBigEndian64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  AppendBigEndian32(out, static_cast<std::uint32_t>(value >> 32));
  AppendBigEndian32(out, static_cast<std::uint32_t>(value));
}

}  // namespace Quillbay::Network
