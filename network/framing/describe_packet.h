#pragma once
// The one-line description of a received frame used in receive log lines, for example
// "packet=PING type=1346981447 payloadBytes=0 frameBytes=8". Never fails on a bad payload.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillbay::Network {

// "TEXT", "DIB", "RTF", "HTML" or "PNG" for the clipboard kinds 1 to 5, "UNKNOWN" otherwise.
const char* ClipboardKindName(std::uint8_t kind);

std::string DescribePacket(std::uint32_t type, const std::uint8_t* payload,
                           std::size_t payloadSize);

}  // namespace Quillbay::Network
