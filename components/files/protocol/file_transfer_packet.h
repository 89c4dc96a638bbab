#pragma once
// The one record for all sixteen file-transfer packet types and its wire codec.
//
// Payload: version byte 2, the three 16-byte ids (session, offer, transfer), then the body of
// the type; integers big-endian, strings a u32 byte length and at most 4096 bytes of UTF-8
// without NUL or byte-order mark. Eleven control types travel on the peer session, the five
// data types (FOPN, FMET, FDAT, FEND, FDON) on the file channel, in frames of the same
// layout. The codec keeps no state, checks every field against fixed limits, and never
// throws: a bad payload gives no record and a reason, a bad record an empty payload.
// Safe to call from any thread; a record belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_id.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components::Files {

namespace FileTransferType {
inline constexpr std::uint32_t kCapabilities = Network::FourCC("FCAP");
inline constexpr std::uint32_t kOffer = Network::FourCC("FOFR");
inline constexpr std::uint32_t kRevoke = Network::FourCC("FRVK");
inline constexpr std::uint32_t kRequest = Network::FourCC("FREQ");
inline constexpr std::uint32_t kReady = Network::FourCC("FRDY");
inline constexpr std::uint32_t kOpen = Network::FourCC("FOPN");
inline constexpr std::uint32_t kMetadata = Network::FourCC("FMET");
inline constexpr std::uint32_t kData = Network::FourCC("FDAT");
inline constexpr std::uint32_t kEnd = Network::FourCC("FEND");
inline constexpr std::uint32_t kDone = Network::FourCC("FDON");
inline constexpr std::uint32_t kHold = Network::FourCC("FHOL");
inline constexpr std::uint32_t kAck = Network::FourCC("FACK");
inline constexpr std::uint32_t kAckSkipped = Network::FourCC("FAK2");
inline constexpr std::uint32_t kResult = Network::FourCC("FRES");
inline constexpr std::uint32_t kCancel = Network::FourCC("FCAN");
inline constexpr std::uint32_t kError = Network::FourCC("FERR");
}  // namespace FileTransferType

// The kinds of a manifest entry (FMET).
namespace EntryKind {
inline constexpr std::uint8_t kFile = 1;
inline constexpr std::uint8_t kDirectory = 2;
inline constexpr std::uint8_t kLink = 3;  // A symbolic link, sent as a link, never followed.
}  // namespace EntryKind

// Protocol limits shared by the codec and the code that builds packets.
inline constexpr std::uint8_t kFileTransferProtocolVersion = 2;
inline constexpr std::size_t kFileTransferHeaderBytes = 49;
inline constexpr std::uint32_t kFileTransferCapabilities = 31;  // The only mask peers accept.
inline constexpr std::uint32_t kMaxChunkBytes = 262144;
inline constexpr std::uint32_t kMaxDataFrameBytes = 262217;  // 8 + 49 + 16 + kMaxChunkBytes.
inline constexpr std::uint32_t kMaxControlFrameBytes = 1048576;
inline constexpr std::uint32_t kMaxOfferNames = 1024;
inline constexpr std::uint32_t kMaxEntries = 100000;
inline constexpr std::uint32_t kMaxStringBytes = 4096;

struct FileTransferPacket {
  std::uint32_t type = FileTransferType::kRequest;
  FileTransferId sessionId{};  // Checked only in FCAP, which carries it.
  FileTransferId offerId{};
  FileTransferId transferId{};
  std::uint32_t capabilities = 0;            // FCAP.
  std::uint32_t chunkSize = kMaxChunkBytes;  // FCAP: the chunk size proposed.
  std::uint32_t count = 0;        // Entries (FRDY, FACK, FAK2, FDON); names after decoding FOFR.
  std::uint32_t entry = 0;        // 1-based manifest entry (FMET, FDAT, FEND); FERR: 0 or entry.
  std::uint32_t resultCount = 0;  // FRES: sources deleted after a Cut.
  std::uint32_t mode = 0;         // FMET: permission bits, below 512.
  std::uint64_t size = 0;         // Total bytes (FRDY, FACK, FAK2, FDON); file bytes (FMET, FEND).
  std::uint64_t offset = 0;       // FDAT: where the chunk starts in its file.
  std::uint16_t endpoint = 0;     // FRDY: the file-channel listener's TCP port.
  std::uint16_t code = 0;         // FCAN, FRVK: reason; FERR, FRES: an ErrorCode.
  std::uint8_t operation = 0;     // FOFR: 0 Copy, 1 Cut.
  std::uint8_t kind = 0;          // FMET: 1 file, 2 directory, 3 symbolic link.
  std::uint8_t targetKind = 0;    // FMET of a link: 1 to a file, 2 to a directory.
  std::uint8_t status = 0;    // FRES: 0 copied, 1 cut, 2 cut with nothing deleted, 3 cut in part.
  FileTransferToken token{};  // FRDY, FOPN: channel token; FEND: the file's SHA-256.
  std::string text;           // FMET: relative path; FERR, FRES: message.
  std::string linkTarget;     // FMET of a link: relative target, "/" between parts.
  std::vector<std::string> names;      // FOFR: top-level names.
  std::vector<std::uint32_t> skipped;  // FAK2: skipped entries, ascending.
  std::vector<std::uint8_t> data;      // FDAT: the chunk.
  // The clipboard sequence number of the file list an offer was built from. Local only:
  // never encoded, never set by decoding, but kept by copies so an offer remembers it.
  std::optional<std::uint32_t> localSequence;

  bool operator==(const FileTransferPacket&) const = default;

  // True for the sixteen file-transfer type codes.
  static bool IsKnownType(std::uint32_t type);
  // The largest frame, header included: kMaxDataFrameBytes for FDAT, kMaxControlFrameBytes
  // for any other code (callers check IsKnownType first).
  static std::uint32_t MaxFrameSize(std::uint32_t type);
  // False for the five types that travel only on the file channel.
  static bool TravelsOnControlChannel(std::uint32_t type);

  // The payload (no frame header), or empty when the record breaks a rule of its type;
  // whatever it returns, Decode accepts.
  static std::vector<std::uint8_t> Encode(const FileTransferPacket& packet);
  // The same into `payload`, false where Encode returns empty; `payload` and `check` (the
  // decoder's copy) keep their memory from one call to the next, so that a stream of chunks
  // does not take fresh memory for each.
  static bool Encode(const FileTransferPacket& packet, std::vector<std::uint8_t>& payload,
                     FileTransferPacket& check);

  // The payload of an FDAT up to its data (version, the ids of `ids`, `entry`, `offset` and the
  // data length: kDataHeadBytes), appended to `out`, so that a chunk is sealed from where it
  // lies instead of being copied into a payload and decoded again. False, and nothing
  // appended, where Decode would refuse the FDAT: an entry outside 1 to kMaxEntries, a length
  // outside 1 to kMaxChunkBytes, or an offset whose chunk would end past 2^64 - 1.
  static constexpr std::size_t kDataHeadBytes = kFileTransferHeaderBytes + 16;
  static bool AppendDataHead(const FileTransferPacket& ids, std::uint32_t entry,
                             std::uint64_t offset, std::size_t length,
                             std::vector<std::uint8_t>& out);

  // The record, or no value with the first failing rule's reason in `reason` (when given;
  // left as it was on success).
  static std::optional<FileTransferPacket> Decode(std::uint32_t type,
                                                  const std::vector<std::uint8_t>& payload,
                                                  std::string* reason);
  // Decode's rules alone, decoded into `scratch`, whose FDAT data keeps its memory: the first
  // failing rule's reason, or nullptr when every rule holds.
  static const char* CheckPayload(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                                  FileTransferPacket& scratch);
  // As CheckPayload, but an FDAT's data stays where it lies: `data` shows it inside `payload`
  // (valid while `payload` is unchanged) and scratch.data stays empty, so that a received
  // chunk reaches the disk and the hasher without a copy. `data` is empty for other types.
  static const char* CheckPayloadInPlace(std::uint32_t type,
                                         const std::vector<std::uint8_t>& payload,
                                         FileTransferPacket& scratch,
                                         std::span<const std::uint8_t>& data);
};

}  // namespace Quillbay::Components::Files
