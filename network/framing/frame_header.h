#pragma once
// The 8-byte header in front of every frame on a stream: big-endian u32 length of the whole
// frame (header included), then the big-endian u32 packet type.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Quillbay::Network {

inline constexpr std::size_t kFrameHeaderSize = 8;
// The largest whole frame any receiver accepts (128 MiB of payload plus room for a header).
inline constexpr std::uint32_t kMaxFrameLength = 0x800000D;

struct FrameHeader {
  std::uint32_t length = 0;  // Whole frame, header included.
  std::uint32_t type = 0;
};

// False for a null pointer or fewer than 8 bytes (`out` untouched). Otherwise fills `out`
// from the first 8 bytes and returns whether 8 <= length <= kMaxFrameLength.
bool ParseFrameHeader(const std::uint8_t* data, std::size_t size, FrameHeader& out);

// The 8 header bytes of a frame of `length` bytes (header included) and `type`.
std::array<std::uint8_t, kFrameHeaderSize> EncodeFrameHeader(std::uint32_t length,
                                                             std::uint32_t type);

}  // namespace Quillbay::Network
