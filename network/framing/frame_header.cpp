#include "network/framing/frame_header.h"

#include "network/base/byte_order.h"

namespace Quillbay::Network {

bool ParseFrameHeader(const std::uint8_t* data, std::size_t size, FrameHeader& out) {
  if (data == nullptr || size < kFrameHeaderSize) return false;
  out.length = ReadBigEndian32(data);
  out.type = ReadBigEndian32(data + 4);
  // Unsigned wrap-around makes lengths below 8 fail too.
  return out.length - kFrameHeaderSize < kMaxFrameLength - kFrameHeaderSize + 1;
}

std::array<std::uint8_t, kFrameHeaderSize> EncodeFrameHeader(std::uint32_t length,
                                                             std::uint32_t type) {
  std::array<std::uint8_t, kFrameHeaderSize> header;
  WriteBigEndian32(header.data(), length);
  WriteBigEndian32(header.data() + 4, type);
  return header;
}

}  // namespace Quillbay::Network
