#pragma once
// In-memory forms of a framed message: `Packet` knows its type and how to write its payload;
// `RawPacket` keeps the payload as received bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "network/framing/payload_recycler.h"

namespace Quillbay::Network {

// The frame length for a payload of `payloadSize` bytes; none when it would not fit in the
// 32-bit length field.
std::optional<std::uint32_t> FrameLengthFor(std::size_t payloadSize);

class Packet {
 public:
  explicit Packet(std::uint32_t type) : type(type) {}
  virtual ~Packet() = default;

  // Writes the payload bytes into `out`, replacing its contents; the base has none.
  virtual void SerializePayload(std::vector<std::uint8_t>& out) const;
  // Reads a payload; the base accepts anything readable and keeps nothing.
  virtual bool DeserializePayload(const std::uint8_t* data, std::size_t size);

  std::uint32_t Type() const { return type; }
  void SetType(std::uint32_t newType) { type = newType; }

  // False for a null pointer with a non-zero size; otherwise DeserializePayload.
  bool Deserialize(const std::uint8_t* data, std::size_t size);

  // The whole frame: big-endian length (payload + 8), big-endian type, payload. Empty when the
  // frame length would not fit in 32 bits: such a frame cannot be expressed on the wire. The
  // payload is copied once.
  std::vector<std::uint8_t> Encode() const;

 private:
  std::uint32_t type;
};

class RawPacket : public Packet {
 public:
  explicit RawPacket(std::uint32_t type) : Packet(type) {}
  // Takes the bytes over; `payload` is left empty.
  RawPacket(std::uint32_t type, std::vector<std::uint8_t>&& payload)
      : Packet(type), payload(std::move(payload)) {}
  // Gives the payload buffer (whatever it holds then) to `recycler`, if it still lives.
  ~RawPacket() override;
  RawPacket(const RawPacket&) = default;
  RawPacket& operator=(const RawPacket&) = default;
  RawPacket(RawPacket&&) = default;
  RawPacket& operator=(RawPacket&&) = default;

  // When this packet goes, its payload buffer returns to `recycler` instead of being freed.
  void ReturnPayloadTo(std::weak_ptr<PayloadRecycler> recycler);

  void SerializePayload(std::vector<std::uint8_t>& out) const override;
  bool DeserializePayload(const std::uint8_t* data, std::size_t size) override;

  std::vector<std::uint8_t>& Payload() { return payload; }
  const std::vector<std::uint8_t>& Payload() const { return payload; }

 private:
  std::vector<std::uint8_t> payload;
  std::weak_ptr<PayloadRecycler> recycler;
};

// The payload bytes of `packet`: a RawPacket's own, without a copy; any other packet's written
// into `scratch` by SerializePayload. Valid while both live unchanged.
std::span<const std::uint8_t> PayloadOf(const Packet& packet, std::vector<std::uint8_t>& scratch);

}  // namespace Quillbay::Network
