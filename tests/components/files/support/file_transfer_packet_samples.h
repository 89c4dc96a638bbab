#pragma once
// Known-good file-transfer packets with their exact wire bytes, and small tools to craft
// payloads by hand, for the codec tests and the decoder fuzz test.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {

// Bytes from hexadecimal digits; spaces are ignored.
std::vector<std::uint8_t> Hex(std::string_view digits);

// The payload header: version 2 and the session, offer and transfer ids of the samples.
// "Z" in a name marks an all-zero id.
inline constexpr std::string_view kSessionHex = "101112131415161718191a1b1c1d1e1f";
inline constexpr std::string_view kOfferHex = "202122232425262728292a2b2c2d2e2f";
inline constexpr std::string_view kTransferHex = "303132333435363738393a3b3c3d3e3f";
std::vector<std::uint8_t> HeaderSOT();  // Session, offer, transfer.
std::vector<std::uint8_t> HeaderSOZ();  // Session, offer, no transfer.

struct PacketSample {
  const char* name;
  FileTransferPacket packet;
  std::vector<std::uint8_t> golden;  // Written out by hand, field by field.
};

// At least one sample for each of the sixteen types.
const std::vector<PacketSample>& PacketSamples();
// The first sample of a type, or the sample of that name ("FMET file").
const PacketSample& SampleOf(std::uint32_t type);
const PacketSample& SampleNamed(std::string_view name);

// The type code of four letters such as "FCAP".
std::uint32_t TypeCode(std::string_view fourLetters);

// Writes `value` big-endian into `width` bytes at `offset`.
void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
                  std::uint64_t value);

// Builds a payload field by field with no checks, for inputs the encoder would refuse.
class RawPayload {
 public:
  explicit RawPayload(std::vector<std::uint8_t> header) : bytes(std::move(header)) {}
  RawPayload& Int(std::size_t width, std::uint64_t value);
  RawPayload& U8(std::uint64_t value) { return Int(1, value); }
  RawPayload& U16(std::uint64_t value) { return Int(2, value); }
  RawPayload& U32(std::uint64_t value) { return Int(4, value); }
  RawPayload& U64(std::uint64_t value) { return Int(8, value); }
  RawPayload& Str(const std::string& text);  // u32 length, then the bytes as given.

  std::vector<std::uint8_t> bytes;
};

}  // namespace Quillbay::Components::Files
