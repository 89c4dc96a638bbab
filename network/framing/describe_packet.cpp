#include "network/framing/describe_packet.h"

#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Network {
namespace {

std::string PacketName(std::uint32_t type) {
  switch (type) {
    case FourCC("SETT"):
      return "SETTINGS";
    case FourCC("CLIP"):
      return "CLIPBOARD";
    case FourCC("DISC"):
      return "DISCONNECT";
    case FourCC("CSYN"):
      return "ClipboardSyncRequest";
    default:
      return FourCCText(type);
  }
}

}  // namespace

const char* ClipboardKindName(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return "TEXT";
    case 2:
      return "DIB";
    case 3:
      return "RTF";
    case 4:
      return "HTML";
    case 5:
      return "PNG";
    default:
      return "UNKNOWN";
  }
}

std::string DescribePacket(std::uint32_t type, const std::uint8_t* payload,
                           std::size_t payloadSize) {
  std::string text = "packet=" + PacketName(type) + " type=" + std::to_string(type) +
                     " payloadBytes=" + std::to_string(payloadSize) +
                     " frameBytes=" + std::to_string(static_cast<std::uint64_t>(payloadSize) + 8);
  if (type != FourCC("CLIP")) return text;
  // The clipboard payload starts with a big-endian u32 sequence and a u8 kind.
  if (payload == nullptr || payloadSize < 4) {
    return text + " sequence=MISSING format=MISSING dataBytes=0";
  }
  text += " sequence=" + std::to_string(ReadBigEndian32(payload));
  if (payloadSize == 4) return text + " format=MISSING dataBytes=0";
  return text + " format=" + ClipboardKindName(payload[4]) + " kind=" + std::to_string(payload[4]) +
         " dataBytes=" + std::to_string(payloadSize - 5);
}

}  // namespace Quillbay::Network
