// Bounded, seeded fuzzing of every decoder of peer and stored input in this folder: random
// bytes and mutations of valid samples. Besides not crashing (and no sanitizer report on the
// host build), whatever a decoder accepts must say the same thing when written back, so no
// field is dropped, invented or read from outside the input. The seeds are fixed so that a
// failure is reproducible.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/crc32.h"
#include "components/sessions/session_packets.h"
#include "components/stores/connection_settings_store.h"
#include "components/stores/credential_pairings.h"
#include "components/stores/pairings_file.h"
#include "network/base/byte_order.h"
#include "network/base/text_encoding.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/mutator.h"

namespace Quillbay::Components {
namespace {

using Testing::BytesOf;
using Testing::Hex;
using Testing::TextOf;
using Bytes = std::vector<std::uint8_t>;
using Testing::Mutator;

constexpr int kRounds = 20000;

Bytes SmallDib(std::uint16_t bits, std::uint32_t headerSize, std::uint32_t compression) {
  Bytes d(headerSize, 0);
  const auto put = [&d](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, headerSize);
  put(4, 3);  // Width.
  put(8, static_cast<std::uint32_t>(-2));
  d[12] = 1;
  d[14] = static_cast<std::uint8_t>(bits);
  put(16, compression);
  std::size_t rest = (bits <= 8 ? 4u << bits : 0) + (compression == 3 && headerSize == 40 ? 12 : 0);
  rest += ((3u * bits + 31) / 32) * 4 * 2;
  d.resize(d.size() + rest, 0x11);
  return d;
}

Bytes SmallPng() {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  const auto chunk = [&out](const char* type, const Bytes& data) {
    Network::AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Network::AppendBigEndian32(out, Crc32(out.data() + typeAt, out.size() - typeAt));
  };
  chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0});
  chunk("tEXt", BytesOf("k\0v"));
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
  chunk("IEND", {});
  return out;
}

// Independent of the rule: the bytes an accepted DIB's header asks for. Every field is below
// 2^32 and an accepted header has at most 0x4000000 pixels, so nothing here nears 2^64.
std::uint64_t DibBytesNeeded(const Bytes& d) {
  const auto le32 = [&d](std::size_t at) {
    return std::uint64_t{d[at]} | std::uint64_t{d[at + 1]} << 8 | std::uint64_t{d[at + 2]} << 16 |
           std::uint64_t{d[at + 3]} << 24;
  };
  const std::uint64_t header = le32(0), width = le32(4), bits = d[14] | d[15] << 8;
  const auto height = static_cast<std::int32_t>(le32(8));
  const std::uint64_t rows = height < 0 ? 0 - static_cast<std::int64_t>(height) : height;
  const std::uint64_t used = le32(32);
  const std::uint64_t colors = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
  const std::uint64_t masks = le32(16) == 3 && header == 40 ? 12 : 0;
  return header + 4 * colors + masks + (width * bits + 31) / 32 * 4 * rows;
}

TEST(DecodersFuzzTest, ClipboardPackets) {
  Mutator mutator(0xC11B);
  std::vector<Bytes> samples;
  for (const ClipboardPacket::Payload& p :
       {ClipboardPacket::Payload{ClipboardPacket::Kind::kText, BytesOf("caf\xC3\xA9"), 0, 0},
        ClipboardPacket::Payload{ClipboardPacket::Kind::kRtf, BytesOf(" {\\rtf1 x}"), 0, 0},
        ClipboardPacket::Payload{ClipboardPacket::Kind::kHtml, BytesOf("<b>\xE2\x82\xAC</b>"), 0,
                                 0},
        ClipboardPacket::Payload{ClipboardPacket::Kind::kDib, SmallDib(8, 40, 0), 0, 0},
        ClipboardPacket::Payload{ClipboardPacket::Kind::kPng, SmallPng(), 0, 0}}) {
    ClipboardPacket packet;
    packet.sequence = 0x01020304;
    packet.payload = p;
    samples.emplace_back();
    packet.SerializePayload(samples.back());
  }
  int accepted = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Bytes input = mutator.Next(samples, 64);
    ClipboardPacket packet;
    if (!packet.DeserializePayload(input.data(), input.size())) continue;
    ++accepted;
    Bytes again;
    packet.SerializePayload(again);
    ASSERT_EQ(again, input) << Hex(input);
  }
  EXPECT_GT(accepted, 0) << "the samples should survive some mutations";
}

TEST(DecodersFuzzTest, SessionControlPackets) {
  Mutator mutator(0x5E55);
  const std::string local = "quillbay-clipboard-0123";
  const std::vector<Bytes> hellos = {BuildHello("quillbay-clipboard-ab", "Desk \xC3\xA9"),
                                     BuildHello("x", "y")};
  const std::vector<Bytes> small = {
      BuildState(7, 2), BuildPairingAnswer(true), BuildDisconnect(), BuildHeartbeat(9), {1}};
  int acceptedHellos = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Bytes hello = mutator.Next(hellos, 48);
    if (const std::optional<DeviceHello> parsed = ParseHello(hello, local)) {
      ++acceptedHellos;
      ASSERT_NE(parsed->id, local);
      ASSERT_FALSE(parsed->name.empty());
      ASSERT_EQ(BuildHello(parsed->id, WideToUtf8(parsed->name)), hello) << Hex(hello);
    }
    const Bytes input = mutator.Next(small, 8);
    if (const std::optional<SessionState> state = ParseState(input)) {
      ASSERT_EQ(BuildState(state->sequence, state->kind), input) << Hex(input);
    }
    if (const std::optional<bool> answer = ParsePairingAnswer(input)) {
      ASSERT_EQ(BuildPairingAnswer(*answer), input) << Hex(input);
    }
    if (const std::optional<std::uint32_t> id = ParseHeartbeatId(input)) {
      ASSERT_EQ(BuildHeartbeat(*id), input) << Hex(input);
    }
    if (IsValidDisconnect(input)) {
      ASSERT_EQ(input, BuildDisconnect());
    }
    if (IsValidSyncRequest(input)) {
      ASSERT_EQ(input, Bytes{1});
    }
  }
  EXPECT_GT(acceptedHellos, 0);
}

TEST(DecodersFuzzTest, ImageRules) {
  Mutator mutator(0x1D1B);
  const std::vector<Bytes> dibs = {SmallDib(1, 40, 0), SmallDib(8, 40, 0), SmallDib(24, 108, 0),
                                   SmallDib(32, 40, 3), SmallDib(16, 124, 3)};
  const std::vector<Bytes> pngs = {SmallPng()};
  const Bytes pngEnd = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  int acceptedDibs = 0, acceptedPngs = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Bytes dib = mutator.Next(dibs, 160);
    if (IsValidDib(dib)) {
      ++acceptedDibs;
      ASSERT_LE(DibBytesNeeded(dib), dib.size()) << Hex(dib);
    }
    const Bytes png = mutator.Next(pngs, 96);
    if (IsValidPng(png)) {
      ++acceptedPngs;
      ASSERT_TRUE(std::equal(pngEnd.rbegin(), pngEnd.rend(), png.rbegin())) << Hex(png);
    }
  }
  EXPECT_GT(acceptedDibs, 0);
  EXPECT_GT(acceptedPngs, 0);
}

TEST(DecodersFuzzTest, StoredFiles) {
  Mutator mutator(0xF11E);
  const std::vector<Bytes> settings = {
      BytesOf(*SerializeConnectionSettings({{L"Desk", L"Lap \"top\"", L"\\"}, true})),
      BytesOf("QuillbayConnections 1\npaused=0\n")};
  const std::string key(64, 'a');
  const std::vector<Bytes> pairings = {
      BytesOf("\"a\" \"A \\\"1\\\"\" " + key + "\n\"b\" \"\" " + key + "\n"),
      BytesOf("\"a\" \"A\" 12\n\"b\" \"broken " + key + "\n")};
  const std::vector<Bytes> blobs = {BuildPairingBlob(DeviceKey{}, "Desk")};
  int acceptedSettings = 0;
  for (int i = 0; i < kRounds; ++i) {
    const std::string settingsText = TextOf(mutator.Next(settings, 96));
    if (const std::optional<ConnectionSettings> parsed = ParseConnectionSettings(settingsText)) {
      ++acceptedSettings;
      ASSERT_LE(parsed->entries.size(), kMaxConnectionEntries);
      const std::optional<std::string> written = SerializeConnectionSettings(*parsed);
      ASSERT_TRUE(written) << "whatever loads can be saved: " << settingsText;
      ASSERT_EQ(ParseConnectionSettings(*written), parsed);
    }
    const std::string pairingsText = TextOf(mutator.Next(pairings, 96));
    const PairingsText read = ParsePairings(pairingsText);
    const PairingsText reread = ParsePairings(SerializePairings(read));
    ASSERT_EQ(reread.records, read.records)
        << "a rewrite keeps every readable record: " << pairingsText;
    ASSERT_EQ(reread.unreadTail, read.unreadTail);

    const Bytes blob = mutator.Next(blobs, 48);
    const PairingCheckResult result = CheckPairingBlob(blob.data(), blob.size(), DeviceKey{});
    ASSERT_TRUE(result == PairingCheckResult::kTrusted ||
                result == PairingCheckResult::kIdentityChanged);
  }
  EXPECT_GT(acceptedSettings, 0);
}

}  // namespace
}  // namespace Quillbay::Components
