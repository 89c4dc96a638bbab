#include "components/files/protocol/file_transfer_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "tests/components/files/support/file_transfer_packet_samples.h"

namespace Quillbay::Components::Files {
namespace {

namespace Type = FileTransferType;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The reason Decode gives, or "accepted".
std::string DecodeReason(std::uint32_t type, const Bytes& payload) {
  std::string reason;
  return FileTransferPacket::Decode(type, payload, &reason) ? "accepted" : reason;
}

// Encoder and decoder agree on one case: with no reason, the record encodes to exactly
// `bytes` and `bytes` decode back to the record; with a reason, the record encodes to
// nothing and `bytes` are refused for that reason.
void ExpectCodec(const FileTransferPacket& record, const Bytes& bytes, const char* reason) {
  if (reason == nullptr) {
    EXPECT_EQ(FileTransferPacket::Encode(record), bytes);
    const auto decoded = FileTransferPacket::Decode(record.type, bytes, nullptr);
    ASSERT_TRUE(decoded.has_value()) << DecodeReason(record.type, bytes);
    EXPECT_EQ(*decoded, record);
  } else {
    EXPECT_TRUE(FileTransferPacket::Encode(record).empty());
    EXPECT_EQ(DecodeReason(record.type, bytes), reason);
  }
}

TEST(FileTransferPacketTest, TypeQueries) {
  struct Case {
    const char* code;
    std::uint32_t maxFrame;
    bool control;
  };
  const Case known[] = {
      {"FCAP", 1048576, true},  {"FOFR", 1048576, true}, {"FRVK", 1048576, true},
      {"FREQ", 1048576, true},  {"FRDY", 1048576, true}, {"FOPN", 1048576, false},
      {"FMET", 1048576, false}, {"FDAT", 262217, false}, {"FEND", 1048576, false},
      {"FDON", 1048576, false}, {"FHOL", 1048576, true}, {"FACK", 1048576, true},
      {"FAK2", 1048576, true},  {"FRES", 1048576, true}, {"FCAN", 1048576, true},
      {"FERR", 1048576, true},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(c.code);
    const std::uint32_t type = TypeCode(c.code);
    EXPECT_TRUE(FileTransferPacket::IsKnownType(type));
    EXPECT_EQ(FileTransferPacket::MaxFrameSize(type), c.maxFrame);
    EXPECT_EQ(FileTransferPacket::TravelsOnControlChannel(type), c.control);
  }
  for (const std::uint32_t other : {Network::FourCC("CLIP"), Network::FourCC("FACX"),
                                    Network::FourCC("fcap"), 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(FileTransferPacket::IsKnownType(other));
  }
}

TEST(FileTransferPacketTest, GoldenBytesForEveryType) {
  std::vector<std::uint32_t> typesSeen;
  for (const PacketSample& sample : PacketSamples()) {
    SCOPED_TRACE(sample.name);
    EXPECT_EQ(FileTransferPacket::Encode(sample.packet), sample.golden);
    std::string reason = "untouched";
    const auto decoded = FileTransferPacket::Decode(sample.packet.type, sample.golden, &reason);
    ASSERT_TRUE(decoded.has_value()) << reason;
    EXPECT_EQ(*decoded, sample.packet);
    EXPECT_EQ(reason, "untouched") << "success leaves the caller's reason alone";
    typesSeen.push_back(sample.packet.type);
  }
  for (const char* code : {"FCAP", "FOFR", "FRVK", "FREQ", "FRDY", "FOPN", "FMET", "FDAT", "FEND",
                           "FDON", "FHOL", "FACK", "FAK2", "FRES", "FCAN", "FERR"}) {
    EXPECT_NE(std::find(typesSeen.begin(), typesSeen.end(), TypeCode(code)), typesSeen.end())
        << "no golden sample of " << code;
  }
}

// One field of a sample's body: where it sits in the payload and how to set it in a record.
// A width above 8 fills every byte with the value's low byte (ids and tokens).
struct Field {
  std::size_t offset;
  std::size_t width;
  void (*set)(FileTransferPacket&, std::uint64_t);
};

template <auto Member>
constexpr Field At(std::size_t offset, std::size_t width) {
  return {offset, width, [](FileTransferPacket& p, std::uint64_t value) {
            using T = std::remove_reference_t<decltype(p.*Member)>;
            p.*Member = static_cast<T>(value);
          }};
}

constexpr Field kTokenAt49 = {49, 32, [](FileTransferPacket& p, std::uint64_t value) {
                                p.token.fill(static_cast<std::uint8_t>(value));
                              }};
constexpr Field kFrdyToken = {51, 32, kTokenAt49.set};

struct Change {
  Field field;
  std::uint64_t value;
};

void Apply(const std::vector<Change>& changes, FileTransferPacket& packet, Bytes& bytes) {
  for (const Change& c : changes) {
    c.field.set(packet, c.value);
    if (c.field.width > 8) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(c.field.offset), c.field.width,
                  static_cast<std::uint8_t>(c.value));
    } else {
      PutBigEndian(bytes, c.field.offset, c.field.width, c.value);
    }
  }
}

// Each limit at its bound (accepted: the patched bytes decode to the changed record, which
// encodes back to them) and one step past it (refused by Decode with its reason, and by
// Encode with an empty payload).
// A channel encodes every packet it sends into the same two buffers: what one packet left in
// them (an FDAT's data, an offer's names) must neither leak into the next nor decide its check.
TEST(FileTransferPacketTest, EncodingIntoReusedBuffersGivesTheSameBytes) {
  std::vector<const PacketSample*> order;
  for (const PacketSample& sample : PacketSamples()) order.push_back(&sample);
  const std::size_t forward = order.size();
  order.insert(order.end(), order.rbegin(), order.rend());
  Bytes payload;
  FileTransferPacket check;
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(std::string(order[i]->name) + (i < forward ? " forward" : " backward"));
    ASSERT_TRUE(FileTransferPacket::Encode(order[i]->packet, payload, check));
    EXPECT_EQ(payload, order[i]->golden);
    // A refused packet between two good ones leaves nothing behind.
    FileTransferPacket refused = order[i]->packet;
    refused.type = 0;
    EXPECT_FALSE(FileTransferPacket::Encode(refused, payload, check));
    EXPECT_TRUE(payload.empty());
  }
}

// An FDAT's head followed by its data is byte for byte what Encode makes of the same record,
// and exactly the FDATs that Decode refuses get no head at all.
TEST(FileTransferPacketTest, DataHeadAndDataAreTheEncodedFdat) {
  struct Case {
    std::uint32_t entry;
    std::uint64_t offset;
    std::size_t length;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {1, 0, 1, true, "the smallest chunk of the first entry"},
      {kMaxEntries, 7, kMaxChunkBytes, true, "the largest chunk of the last entry"},
      {3, kU64Max - 10, 10, true, "a chunk ending at the last byte a file can have"},
      {0, 0, 1, false, "entry 0"},
      {kMaxEntries + 1, 0, 1, false, "an entry past the manifest's limit"},
      {1, 0, 0, false, "no data"},
      {1, 0, kMaxChunkBytes + 1, false, "one byte over the chunk limit"},
      {1, kU64Max - 9, 10, false, "a chunk ending past 2^64 - 1"},
  };
  const FileTransferPacket ids = SampleOf(Type::kData).packet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes head{0xEE};  // Something already there stays.
    ASSERT_EQ(FileTransferPacket::AppendDataHead(ids, c.entry, c.offset, c.length, head), c.ok);
    if (!c.ok) {
      EXPECT_EQ(head, Bytes{0xEE});
      continue;
    }
    ASSERT_EQ(head.size(), 1 + FileTransferPacket::kDataHeadBytes);
    FileTransferPacket record = ids;
    record.entry = c.entry;
    record.offset = c.offset;
    record.data.assign(c.length, 0);
    for (std::size_t i = 0; i < c.length; ++i) record.data[i] = static_cast<std::uint8_t>(i * 7);
    Bytes payload(head.begin() + 1, head.end());
    payload.insert(payload.end(), record.data.begin(), record.data.end());
    EXPECT_EQ(payload, FileTransferPacket::Encode(record));
  }
}

TEST(FileTransferPacketTest, EveryLimitHoldsAtItsBoundAndFailsOneStepPast) {
  using P = FileTransferPacket;
  const Field capabilities = At<&P::capabilities>(49, 4), chunk = At<&P::chunkSize>(53, 4);
  const Field operation = At<&P::operation>(49, 1), code49 = At<&P::code>(49, 2);
  const Field endpoint = At<&P::endpoint>(49, 2), readyCount = At<&P::count>(83, 4);
  const Field readySize = At<&P::size>(87, 8);
  // FMET, FDAT, FEND: the entry comes first. FMET offsets: the link sample's path is 8 bytes,
  // the file sample's 7.
  const Field entry49 = At<&P::entry>(49, 4), metaKind = At<&P::kind>(53, 1);
  const Field linkMode = At<&P::mode>(74, 4), linkTargetKind = At<&P::targetKind>(86, 1);
  const Field fileSize = At<&P::size>(65, 8);
  const Field dataOffset = At<&P::offset>(53, 8);
  const Field count49 = At<&P::count>(49, 4);
  const Field errorCode = At<&P::code>(49, 2), errorEntry = At<&P::entry>(51, 4);
  const Field status = At<&P::status>(49, 1), resultCode = At<&P::code>(50, 2);
  const Field resultCount = At<&P::resultCount>(52, 4);

  constexpr const char* kOk = nullptr;
  const char* const fcap = "FCAP capabilities or chunk invalid";
  const char* const fmet = "FMET entry, path, kind, size, mode, link target or target kind invalid";
  const char* const frdy = "FRDY endpoint, token or count invalid";
  const char* const fdat = "FDAT entry, offset or length invalid";
  const char* const fres = "FRES status invalid";
  struct Case {
    const char* why;
    const char* sample;
    std::vector<Change> changes;
    const char* reason;
  };
  const Case cases[] = {
      {"capabilities other than 31", "FCAP", {{capabilities, 30}}, fcap},
      {"capabilities zero", "FCAP", {{capabilities, 0}}, fcap},
      {"capabilities above 31", "FCAP", {{capabilities, 32}}, fcap},
      {"largest chunk", "FCAP", {{chunk, 262144}}, kOk},
      {"chunk above 262144", "FCAP", {{chunk, 262145}}, fcap},
      {"smallest chunk", "FCAP", {{chunk, 1}}, kOk},
      {"zero chunk", "FCAP", {{chunk, 0}}, fcap},
      {"Copy offer", "FOFR", {{operation, 0}}, kOk},
      {"operation past Cut", "FOFR", {{operation, 2}}, "FOFR operation or count invalid"},
      {"revoke for a Cut", "FRVK", {{code49, 2}}, kOk},
      {"revoke reason 3", "FRVK", {{code49, 3}}, "FRVK reason invalid"},
      {"revoke reason 0", "FRVK", {{code49, 0}}, "FRVK reason invalid"},
      {"cancel reason 3", "FCAN", {{code49, 3}}, kOk},
      {"cancel reason 4", "FCAN", {{code49, 4}}, "FCAN reason invalid"},
      {"cancel reason 0", "FCAN", {{code49, 0}}, "FCAN reason invalid"},
      {"port 1", "FRDY", {{endpoint, 1}}, kOk},
      {"port 0", "FRDY", {{endpoint, 0}}, frdy},
      {"zero token", "FRDY", {{kFrdyToken, 0}}, frdy},
      {"most entries", "FRDY", {{readyCount, 100000}}, kOk},
      {"too many entries", "FRDY", {{readyCount, 100001}}, frdy},
      {"no entries", "FRDY", {{readyCount, 0}}, frdy},
      {"total size is not limited", "FRDY", {{readySize, kU64Max}}, kOk},
      {"zero open token", "FOPN", {{kTokenAt49, 0}}, "FOPN token invalid"},
      {"last entry", "FMET link", {{entry49, 100000}}, kOk},
      {"entry past the last", "FMET link", {{entry49, 100001}}, fmet},
      {"entry 0", "FMET link", {{entry49, 0}}, fmet},
      {"mode 0777", "FMET link", {{linkMode, 511}}, kOk},
      {"mode 01000", "FMET link", {{linkMode, 512}}, fmet},
      {"link to a directory", "FMET link", {{linkTargetKind, 2}}, kOk},
      {"link target kind 3", "FMET link", {{linkTargetKind, 3}}, fmet},
      {"link target kind 0", "FMET link", {{linkTargetKind, 0}}, fmet},
      {"empty directory", "FMET file", {{metaKind, 2}, {fileSize, 0}}, kOk},
      {"directory with a size", "FMET file", {{metaKind, 2}, {fileSize, 1}}, fmet},
      {"kind 4", "FMET file", {{metaKind, 4}}, fmet},
      {"kind 0", "FMET file", {{metaKind, 0}}, fmet},
      {"file of any size", "FMET file", {{fileSize, kU64Max}}, kOk},
      {"data of the last entry", "FDAT", {{entry49, 100000}}, kOk},
      {"data past the last entry", "FDAT", {{entry49, 100001}}, fdat},
      {"data of entry 0", "FDAT", {{entry49, 0}}, fdat},
      {"chunk ends at the largest offset", "FDAT", {{dataOffset, kU64Max - 4}}, kOk},
      {"chunk ends past the largest offset", "FDAT", {{dataOffset, kU64Max - 3}}, fdat},
      {"end of the last entry", "FEND", {{entry49, 100000}}, kOk},
      {"end past the last entry", "FEND", {{entry49, 100001}}, "FEND entry invalid"},
      {"end of entry 0", "FEND", {{entry49, 0}}, "FEND entry invalid"},
      {"ack of the most entries", "FACK", {{count49, 100000}}, kOk},
      {"ack of too many entries", "FACK", {{count49, 100001}}, "packet count invalid"},
      {"done with no entries", "FDON", {{count49, 0}}, "packet count invalid"},
      {"skipped 2 and 4 of 4", "FAK2", {{count49, 4}}, kOk},
      {"skipped 4 of 3", "FAK2", {{count49, 3}}, "FAK2 skipped entry invalid"},
      {"two skipped of 1", "FAK2", {{count49, 1}}, "FAK2 count invalid"},
      {"skipped of too many", "FAK2", {{count49, 100001}}, "FAK2 count invalid"},
      {"reserved error code", "FERR", {{errorCode, 15}}, kOk},
      {"error code 16", "FERR", {{errorCode, 16}}, "FERR fields invalid"},
      {"error code 0", "FERR", {{errorCode, 0}}, "FERR fields invalid"},
      {"error of the last entry", "FERR", {{errorEntry, 100000}}, kOk},
      {"error past the last entry", "FERR", {{errorEntry, 100001}}, "FERR fields invalid"},
      {"copy completed", "FRES", {{status, 0}, {resultCode, 0}, {resultCount, 0}}, kOk},
      {"copy deleted a source", "FRES", {{status, 0}, {resultCode, 0}, {resultCount, 1}}, fres},
      {"cut of the most", "FRES", {{status, 1}, {resultCode, 0}, {resultCount, 100000}}, kOk},
      {"cut of too many", "FRES", {{status, 1}, {resultCode, 0}, {resultCount, 100001}}, fres},
      {"completed cut with a code", "FRES", {{status, 1}, {resultCode, 4}}, fres},
      {"incomplete cut with no code", "FRES", {{status, 2}, {resultCode, 0}}, fres},
      {"incomplete cut, reserved code", "FRES", {{status, 2}, {resultCode, 15}}, kOk},
      {"code 16", "FRES", {{resultCode, 16}}, fres},
      {"status 4", "FRES", {{status, 4}}, fres},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileTransferPacket packet = SampleNamed(c.sample).packet;
    Bytes bytes = SampleNamed(c.sample).golden;
    Apply(c.changes, packet, bytes);
    ExpectCodec(packet, bytes, c.reason);
  }
}

TEST(FileTransferPacketTest, HeaderAndIdRules) {
  const Field session = {1, 16, [](FileTransferPacket& p, std::uint64_t v) {
                           p.sessionId.fill(static_cast<std::uint8_t>(v));
                         }};
  const Field offer = {17, 16, [](FileTransferPacket& p, std::uint64_t v) {
                         p.offerId.fill(static_cast<std::uint8_t>(v));
                       }};
  const Field transfer = {33, 16, [](FileTransferPacket& p, std::uint64_t v) {
                            p.transferId.fill(static_cast<std::uint8_t>(v));
                          }};
  struct Case {
    const char* why;
    std::uint32_t type;
    std::vector<Change> changes;
    const char* reason;
  };
  const Case cases[] = {
      {"capabilities without a session",
       Type::kCapabilities,
       {{session, 0}},
       "FCAP ids are invalid"},
      {"capabilities with an offer", Type::kCapabilities, {{offer, 7}}, "FCAP ids are invalid"},
      {"capabilities with a transfer",
       Type::kCapabilities,
       {{transfer, 7}},
       "FCAP ids are invalid"},
      {"request without an offer", Type::kRequest, {{offer, 0}}, "zero offer id"},
      {"error without an offer", Type::kError, {{offer, 0}}, "zero offer id"},
      {"offer with a transfer", Type::kOffer, {{transfer, 7}}, "offer packet has transfer id"},
      {"revoke with a transfer", Type::kRevoke, {{transfer, 7}}, "offer packet has transfer id"},
      {"ack without a transfer", Type::kAck, {{transfer, 0}}, "zero transfer id"},
      {"data without a transfer", Type::kData, {{transfer, 0}}, "zero transfer id"},
      {"hold without a transfer", Type::kHold, {{transfer, 0}}, "zero transfer id"},
      {"error about a transfer", Type::kError, {{transfer, 7}}, nullptr},
      {"session id unchecked outside FCAP", Type::kRequest, {{session, 0}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileTransferPacket packet = SampleOf(c.type).packet;
    Bytes bytes = SampleOf(c.type).golden;
    Apply(c.changes, packet, bytes);
    ExpectCodec(packet, bytes, c.reason);
  }
  for (const std::uint8_t version : {0, 1, 3, 0xFF}) {
    Bytes bytes = SampleOf(Type::kRequest).golden;
    bytes[0] = version;
    EXPECT_EQ(DecodeReason(Type::kRequest, bytes), "unsupported protocol version");
  }
  EXPECT_EQ(DecodeReason(Network::FourCC("CLIP"), SampleOf(Type::kRequest).golden),
            "unknown packet type");
  FileTransferPacket unknown = SampleOf(Type::kRequest).packet;
  unknown.type = Network::FourCC("CLIP");
  EXPECT_TRUE(FileTransferPacket::Encode(unknown).empty());
}

TEST(FileTransferPacketTest, EveryTypeRefusesExtraAndMissingBytes) {
  for (const PacketSample& sample : PacketSamples()) {
    SCOPED_TRACE(sample.name);
    const std::uint32_t type = sample.packet.type;
    Bytes longer = sample.golden;
    longer.push_back(0);
    EXPECT_EQ(DecodeReason(type, longer), "unexpected trailing payload");

    Bytes shorter = sample.golden;
    shorter.pop_back();
    const bool noBody = shorter.size() < kFileTransferHeaderBytes;
    const std::string expected = noBody                ? "payload size outside packet limit"
                                 : type == Type::kData ? "FDAT entry, offset or length invalid"
                                                       : "truncated field or invalid UTF-8 string";
    EXPECT_EQ(DecodeReason(type, shorter), expected);
  }
}

TEST(FileTransferPacketTest, FrameSizeLimits) {
  // The largest chunk fills the largest data frame exactly.
  FileTransferPacket data = SampleOf(Type::kData).packet;
  data.data.assign(kMaxChunkBytes, 0xA5);
  Bytes payload = FileTransferPacket::Encode(data);
  ASSERT_EQ(payload.size() + 8, 262217u);
  EXPECT_EQ(FileTransferPacket::Decode(Type::kData, payload, nullptr), data);

  payload.push_back(0);
  EXPECT_EQ(DecodeReason(Type::kData, payload), "payload size outside packet limit");
  payload.pop_back();
  payload.pop_back();
  EXPECT_EQ(DecodeReason(Type::kData, payload), "FDAT entry, offset or length invalid")
      << "a full-length chunk that ends early";
  data.data.push_back(0);
  EXPECT_TRUE(FileTransferPacket::Encode(data).empty());
  data.data.clear();
  EXPECT_TRUE(FileTransferPacket::Encode(data).empty()) << "an empty chunk";

  // A control frame of exactly 1048576 bytes: 255 names of 4096 bytes and one of 3010.
  FileTransferPacket offer = SampleOf(Type::kOffer).packet;
  offer.names.assign(255, std::string(4096, 'n'));
  offer.names.push_back(std::string(3010, 'm'));
  offer.count = 256;
  Bytes big = FileTransferPacket::Encode(offer);
  ASSERT_EQ(big.size() + 8, 1048576u);
  EXPECT_EQ(FileTransferPacket::Decode(Type::kOffer, big, nullptr), offer);
  big.push_back(0);
  EXPECT_EQ(DecodeReason(Type::kOffer, big), "payload size outside packet limit");
  offer.names.back() += 'm';
  EXPECT_TRUE(FileTransferPacket::Encode(offer).empty());

  // The smallest payload is the 49-byte header.
  Bytes header = SampleOf(Type::kRequest).golden;
  ASSERT_EQ(header.size(), 49u);
  header.pop_back();
  EXPECT_EQ(DecodeReason(Type::kRequest, header), "payload size outside packet limit");
  EXPECT_EQ(DecodeReason(Type::kRequest, {}), "payload size outside packet limit");
}

TEST(FileTransferPacketTest, StringRule) {
  struct Case {
    std::string text;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {"", true, "empty"},
      {std::string(4096, 'e'), true, "4096 bytes"},
      {std::string(4097, 'e'), false, "4097 bytes"},
      {"\xEF\xBB\xBFhello", false, "leading byte-order mark"},
      {"hel\xEF\xBB\xBFlo", true, "a byte-order mark inside is only a character"},
      {std::string("a\0b", 3), false, "NUL byte"},
      {"\x80", false, "lone continuation byte"},
      {"\xC3", false, "truncated sequence"},
      {"\xED\xB0\x80", false, "encoded surrogate"},
      {"line\nbreak \xE2\x9C\x93", true, "control characters and Unicode are text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Bytes bytes = RawPayload(HeaderSOZ()).U16(11).U32(0).Str(c.text).bytes;
    FileTransferPacket error = SampleOf(Type::kError).packet;
    error.code = 11;
    error.text = c.text;
    ExpectCodec(error, bytes, c.ok ? nullptr : "truncated field or invalid UTF-8 string");
  }
  // A length that claims more than the payload holds.
  Bytes claimsMore = RawPayload(HeaderSOZ()).U16(11).U32(0).U32(5).bytes;
  claimsMore.insert(claimsMore.end(), {'a', 'b', 'c', 'd'});
  EXPECT_EQ(DecodeReason(Type::kError, claimsMore), "truncated field or invalid UTF-8 string");
}

TEST(FileTransferPacketTest, OfferNamesAreSingleSafeNames) {
  struct Case {
    std::string name;
    const char* reason;  // Null when the name is accepted.
  };
  const char* const invalid = "FOFR name invalid";
  const char* const unreadable = "truncated field or invalid UTF-8 string";
  const Case cases[] = {
      {"a.txt", nullptr},
      {"COM10", nullptr},
      {".CON", nullptr},
      {"\xE6\x97\xA5\xE6\x9C\xAC", nullptr},
      {"a/b", invalid},
      {"..", invalid},
      {".", invalid},
      {"CON", invalid},
      {"con.txt", invalid},
      {"COM1", invalid},
      {"LPT\xC2\xB9.log", invalid},
      {"a:b", invalid},
      {"dot.", invalid},
      {"space ", invalid},
      {"", invalid},
      {"a\\b", invalid},
      {std::string("a\0b", 3), unreadable},
      {"\xC3(", unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = RawPayload(HeaderSOZ()).U8(0).U32(2).Str("first").Str(c.name).bytes;
    FileTransferPacket offer = SampleOf(Type::kOffer).packet;
    offer.operation = 0;
    offer.names = {"first", c.name};
    ExpectCodec(offer, bytes, c.reason);
  }
}

TEST(FileTransferPacketTest, OfferNameCountIsCheckedBeforeAnyName) {
  const char* const reason = "FOFR operation or count invalid";
  // The count is refused before the (missing) names would be read.
  EXPECT_EQ(DecodeReason(Type::kOffer, RawPayload(HeaderSOZ()).U8(0).U32(0).bytes), reason);
  EXPECT_EQ(DecodeReason(Type::kOffer, RawPayload(HeaderSOZ()).U8(0).U32(1025).bytes), reason);
  EXPECT_EQ(DecodeReason(Type::kOffer, RawPayload(HeaderSOZ()).U8(0).U32(1024).bytes),
            "truncated field or invalid UTF-8 string");

  FileTransferPacket offer = SampleOf(Type::kOffer).packet;
  offer.names.assign(1024, "n");
  offer.count = 1024;
  const Bytes most = FileTransferPacket::Encode(offer);
  EXPECT_EQ(FileTransferPacket::Decode(Type::kOffer, most, nullptr), offer);
  offer.names.push_back("n");
  EXPECT_TRUE(FileTransferPacket::Encode(offer).empty());
  offer.names.clear();
  EXPECT_TRUE(FileTransferPacket::Encode(offer).empty()) << "an offer of nothing";
}

TEST(FileTransferPacketTest, SkippedEntriesAscendWithinTheCount) {
  struct Case {
    std::uint32_t count;
    std::vector<std::uint32_t> skipped;
    const char* reason;  // Null when accepted.
  };
  const char* const entry = "FAK2 skipped entry invalid";
  const char* const count = "FAK2 count invalid";
  const Case cases[] = {
      {5, {2, 4}, nullptr},
      {5, {1, 2, 3, 4, 5}, nullptr},
      {100000, {100000}, nullptr},
      {5, {4, 2}, entry},
      {5, {2, 2}, entry},
      {5, {6}, entry},
      {5, {0}, entry},
      {5, {1, 2, 3, 4, 5, 5}, count},
      {5, {}, count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.skipped));
    RawPayload raw(HeaderSOT());
    raw.U32(c.count).U64(9).U32(c.skipped.size());
    for (const std::uint32_t s : c.skipped) raw.U32(s);
    FileTransferPacket ack = SampleOf(Type::kAckSkipped).packet;
    ack.count = c.count;
    ack.skipped = c.skipped;
    ExpectCodec(ack, raw.bytes, c.reason);
  }
  // 100001 skipped entries can never fit a valid count; Encode refuses before building.
  FileTransferPacket ack = SampleOf(Type::kAckSkipped).packet;
  ack.skipped.resize(100001);
  EXPECT_TRUE(FileTransferPacket::Encode(ack).empty());
}

TEST(FileTransferPacketTest, MetadataPathsAndLinkTargets) {
  struct Case {
    std::string path;
    std::uint8_t kind;
    std::string target;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {"A/B/link", 3, "../x", true, "link to a sibling folder's item"},
      {"A/B/link", 3, "../../x", false, "link out of its top-level item"},
      {"L", 3, "L", true, "top-level link to itself"},
      {"L", 3, "M", false, "top-level link to another item"},
      {"A/link", 3, "", false, "empty link target"},
      {"A/link", 3, "/abs", false, "absolute link target"},
      {"A/../B", 1, "", false, "path that climbs"},
      {"A/nul.txt", 1, "", false, "device name in the path"},
      {"A/ok.txt", 1, "", true, "plain file"},
      {"", 2, "", false, "empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RawPayload raw(HeaderSOT());
    raw.U32(1).U8(c.kind).Str(c.path).U64(0).U32(0644);
    if (c.kind == 3) raw.Str(c.target).U8(1);
    FileTransferPacket meta = SampleOf(Type::kMetadata).packet;
    meta.entry = 1;
    meta.kind = c.kind;
    meta.text = c.path;
    meta.size = 0;
    meta.mode = 0644;
    meta.linkTarget = c.kind == 3 ? c.target : "";
    meta.targetKind = c.kind == 3 ? 1 : 0;
    ExpectCodec(
        meta, raw.bytes,
        c.ok ? nullptr : "FMET entry, path, kind, size, mode, link target or target kind invalid");
  }
}

TEST(FileTransferPacketTest, FieldsTheTypeDoesNotCarryNeitherTravelNorComeBack) {
  // A file entry ignores the link fields, and an offer its count, when encoding.
  FileTransferPacket file = SampleNamed("FMET file").packet;
  file.linkTarget = "stray";
  file.targetKind = 9;
  EXPECT_EQ(FileTransferPacket::Encode(file), SampleNamed("FMET file").golden);

  FileTransferPacket offer = SampleOf(Type::kOffer).packet;
  offer.count = 77;
  offer.localSequence = 4242;
  const Bytes bytes = FileTransferPacket::Encode(offer);
  EXPECT_EQ(bytes, SampleOf(Type::kOffer).golden) << "the local sequence never travels";
  const auto decoded = FileTransferPacket::Decode(Type::kOffer, bytes, nullptr);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->count, 2u) << "decoding stores the name count";
  EXPECT_FALSE(decoded->localSequence.has_value());

  const FileTransferPacket copy = offer;
  EXPECT_EQ(copy.localSequence, 4242u) << "copies of an offer keep it";
}

}  // namespace
}  // namespace Quillbay::Components::Files
