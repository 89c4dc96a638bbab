// A session connection's byte stream after TLS: frame headers, each frame's limit for its
// type, and the packet the session's factory builds from it. Oracles: a header that parses
// writes back to the same bytes and is within the frame limits; a frame over its type's limit
// is never built; whatever builds is described for a log line.
#include <cstring>

#include "components/sessions/session_packet_factory.h"
#include "network/framing/describe_packet.h"
#include "network/framing/frame_header.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<Network::PacketFactory> factory =
      Components::MakeSessionPacketFactory();
  std::size_t at = 0;
  while (size - at >= Network::kFrameHeaderSize) {
    Network::FrameHeader header;
    if (!Network::ParseFrameHeader(data + at, size - at, header)) break;
    QUILLBAY_FUZZ_CHECK(header.length >= Network::kFrameHeaderSize &&
                        header.length <= Network::kMaxFrameLength);
    const auto again = Network::EncodeFrameHeader(header.length, header.type);
    QUILLBAY_FUZZ_CHECK(std::memcmp(again.data(), data + at, again.size()) == 0);
    if (header.length > factory->MaxFrameLength(header.type)) break;  // Refused at the header.
    const std::size_t payloadSize = header.length - Network::kFrameHeaderSize;
    at += Network::kFrameHeaderSize;
    if (payloadSize > size - at) break;  // The stream ends inside the frame.
    const std::unique_ptr<Network::Packet> packet =
        factory->Create(header.type, data + at, payloadSize);
    if (packet) {
      QUILLBAY_FUZZ_CHECK(packet->Type() == header.type);
      (void)Network::DescribePacket(header.type, data + at, payloadSize);
    }
    at += payloadSize;
  }
  return 0;
}
