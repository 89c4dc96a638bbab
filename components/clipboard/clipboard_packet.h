#pragma once
// One clipboard item as peers exchange it, and the "CLIP" packet that carries it on a peer
// session: u32 sequence (big-endian), u8 kind, then the data. Encoding refuses an invalid
// payload and decoding accepts exactly what IsValidPayload accepts, so whatever one side can
// build the other side takes. A packet belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/framing/four_cc.h"
#include "network/framing/packet.h"

namespace Quillbay::Components {

class ClipboardPacket : public Network::Packet {
 public:
  static constexpr std::uint32_t kType = Network::FourCC("CLIP");

  // Any byte can arrive on the wire; only 1 to 5 are valid in a payload, 0 only in a state
  // handshake.
  enum class Kind : std::uint8_t {
    kNone = 0,
    kText = 1,  // UTF-8.
    kDib = 2,   // Header, palette and pixels as on the Windows clipboard.
    kRtf = 3,
    kHtml = 4,  // The clipboard's "HTML Format" block, UTF-8.
    kPng = 5,
  };

  struct Payload {
    Kind kind = Kind::kText;
    std::vector<std::uint8_t> data;
    std::uint64_t sourceSession = 0;  // The session it arrived on; 0 for local content.
    std::uint32_t sequence = 0;       // The "CLIP" sequence it arrived with; 0 for local content.

    bool operator==(const Payload&) const = default;
  };

  ClipboardPacket() : Packet(kType) {}

  // Throws std::invalid_argument "invalid ClipboardPacket" when the payload is invalid.
  void SerializePayload(std::vector<std::uint8_t>& out) const override;
  // False (the packet unchanged) for a payload that breaks any rule. On success the payload's
  // sourceSession and sequence are 0: the session sets them when it accepts the item.
  bool DeserializePayload(const std::uint8_t* data, std::size_t size) override;

  Payload payload;
  std::uint32_t sequence = 0;  // The sequence on the wire.
};

// SerializePayload without its check, for an item already found valid: a large item's check
// reads every byte, and the sender checks before it queues.
void WriteCheckedClipboardPayload(std::uint32_t sequence, const ClipboardPacket::Payload& payload,
                                  std::vector<std::uint8_t>& out);
// Writes `sequence` into "CLIP" payload bytes; shorter bytes than a header stay as they are.
void SetClipboardPayloadSequence(std::vector<std::uint8_t>& bytes, std::uint32_t sequence);

}  // namespace Quillbay::Components
