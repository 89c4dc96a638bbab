#pragma once
// The one-line description of a received frame used in receive log lines, for example
// "packet=PING type=1346981447 payloadBytes=0 frameBytes=8". Never fails on a bad payload.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillbay::Network {

std::string DescribePacket(std::uint32_t type, const std::uint8_t* payload,
                           std::size_t payloadSize);

}  // namespace Quillbay::Network
