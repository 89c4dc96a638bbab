#pragma once
// The packet factory of peer-session connections: it registers no packet kinds, so every
// frame arrives as a RawPacket for the session to decode, and it sets the largest frame a
// receiver accepts per type. Shared by the network manager and every receive thread.

#include <cstdint>
#include <memory>

#include "network/framing/packet_factory.h"

namespace Quillbay::Components {

// The largest "CLIP" frame: 0x8000000 bytes of data, the 5-byte CLIP header and the 8-byte
// frame header. Every type without a lower limit gets it.
inline constexpr std::uint64_t kMaxSessionFrameLength = 0x800000D;

std::shared_ptr<Network::PacketFactory> MakeSessionPacketFactory();

}  // namespace Quillbay::Components
