// File-transfer packets as a peer sends them, on the session connection or the file channel:
// the first byte picks one of the sixteen types (or, above 15, the next four bytes give any
// type code), the rest is the payload. Oracles: a refusal names one reason; whatever decodes
// encodes back to the very payload, and the session layer's log text of a refusal is built.
#include <iterator>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/sessions/session_packets.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components::Files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint32_t kTypes[] = {
      FileTransferType::kCapabilities, FileTransferType::kOffer,  FileTransferType::kRevoke,
      FileTransferType::kRequest,      FileTransferType::kReady,  FileTransferType::kOpen,
      FileTransferType::kMetadata,     FileTransferType::kData,   FileTransferType::kEnd,
      FileTransferType::kDone,         FileTransferType::kHold,   FileTransferType::kAck,
      FileTransferType::kAckSkipped,   FileTransferType::kResult, FileTransferType::kCancel,
      FileTransferType::kError};
  Fuzzing::InputReader input(data, size);
  const std::uint8_t pick = input.U8();
  const std::uint32_t type = pick < std::size(kTypes) ? kTypes[pick] : input.U32();
  const std::vector<std::uint8_t> payload = input.Rest();

  std::string reason;
  const std::optional<FileTransferPacket> packet =
      FileTransferPacket::Decode(type, payload, &reason);
  if (!packet) {
    QUILLBAY_FUZZ_CHECK(!reason.empty());
    (void)Components::InvalidFileTransferText(type, payload.size(), reason);
    return 0;
  }
  QUILLBAY_FUZZ_CHECK(FileTransferPacket::IsKnownType(type) && packet->type == type);
  QUILLBAY_FUZZ_CHECK(payload.size() + 8 <= FileTransferPacket::MaxFrameSize(type));
  QUILLBAY_FUZZ_CHECK(FileTransferPacket::Encode(*packet) == payload);
  return 0;
}
