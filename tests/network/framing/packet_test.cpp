#include "network/framing/packet.h"

#include <gtest/gtest.h>

#include <limits>
#include <span>

#include "network/framing/describe_packet.h"
#include "network/framing/four_cc.h"
#include "network/framing/packet_factory.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PacketTest, FourCCReadsAsItsLetters) {
  EXPECT_EQ(FourCC("CLIP"), 0x434C4950u);
  EXPECT_EQ(FourCC("PING"), 0x50494E47u);
  EXPECT_EQ(FourCCText(FourCC("FDAT")), "FDAT");
  EXPECT_EQ(FourCCText(0x00414243), "?ABC");
}

TEST(PacketTest, EncodeWritesHeaderThenPayload) {
  EXPECT_EQ(Packet(FourCC("PING")).Encode(), (Bytes{0, 0, 0, 8, 'P', 'I', 'N', 'G'}));
  EXPECT_EQ(RawPacket(FourCC("CLIP"), Bytes{1, 2}).Encode(),
            (Bytes{0, 0, 0, 0x0A, 0x43, 0x4C, 0x49, 0x50, 1, 2}));
}

TEST(PacketTest, FrameLengthRefusesWhatTheLengthFieldCannotHold) {
  constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max() - 8;
  EXPECT_EQ(FrameLengthFor(0), 8u);
  EXPECT_EQ(FrameLengthFor(kLargest), std::numeric_limits<std::uint32_t>::max());
  EXPECT_FALSE(FrameLengthFor(kLargest + 1).has_value()) << "must not wrap to a small length";
}

TEST(PacketTest, RawPacketTakesPayloadOver) {
  Bytes bytes{1, 2, 3};
  RawPacket packet(FourCC("CLIP"), std::move(bytes));
  EXPECT_TRUE(bytes.empty());  // NOLINT(bugprone-use-after-move): the move is the contract.
  EXPECT_EQ(packet.Payload(), (Bytes{1, 2, 3}));
  // Serialising into its own payload vector leaves it unchanged.
  packet.SerializePayload(packet.Payload());
  EXPECT_EQ(packet.Payload(), (Bytes{1, 2, 3}));
}

TEST(PacketTest, DeserializeRefusesNullWithSize) {
  RawPacket packet(FourCC("CLIP"), Bytes{9});
  EXPECT_FALSE(packet.Deserialize(nullptr, 1));
  EXPECT_EQ(packet.Payload(), Bytes{9});
  EXPECT_TRUE(packet.Deserialize(nullptr, 0));
  EXPECT_TRUE(packet.Payload().empty());
  EXPECT_FALSE(Packet(1).Deserialize(nullptr, 5));
  EXPECT_TRUE(Packet(1).Deserialize(nullptr, 0));
}

TEST(PacketFactoryTest, CreatesRawPacketsWithTheFrameType) {
  PacketFactory factory;
  const Bytes payload{4, 5, 6};
  auto packet = factory.Create(FourCC("SETT"), payload.data(), payload.size());
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->Type(), FourCC("SETT"));
  auto* raw = dynamic_cast<RawPacket*>(packet.get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Payload(), payload);

  auto empty = factory.Create(FourCC("PING"), nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(dynamic_cast<RawPacket&>(*empty).Payload().empty());
  EXPECT_EQ(factory.Create(FourCC("PING"), nullptr, 3), nullptr);
  EXPECT_EQ(factory.MaxFrameLength(FourCC("FDAT")), 0x800000Du);
}

// The connection hands its payload buffer to the packet: the bytes are not copied.
TEST(PacketFactoryTest, ARawPacketTakesTheReceivedBufferOver) {
  PacketFactory factory;
  Bytes payload(100'000, 7);
  const std::uint8_t* bytes = payload.data();
  auto packet = factory.Create(FourCC("FDAT"), std::move(payload));
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->Type(), FourCC("FDAT"));
  EXPECT_EQ(dynamic_cast<RawPacket&>(*packet).Payload().data(), bytes);
  EXPECT_TRUE(payload.empty());  // NOLINT(bugprone-use-after-move): the move is the contract.
}

// A packet that writes its payload its own way, though it derives from RawPacket.
class PrefixedPacket : public RawPacket {
 public:
  using RawPacket::RawPacket;
  void SerializePayload(Bytes& out) const override {
    out = {0xEE};
    out.insert(out.end(), Payload().begin(), Payload().end());
  }
};

TEST(PacketTest, PayloadOfReadsARawPacketInPlaceAndSerializesAnyOther) {
  Bytes scratch;
  const RawPacket raw(FourCC("CLIP"), Bytes{1, 2});
  const std::span<const std::uint8_t> inPlace = PayloadOf(raw, scratch);
  EXPECT_EQ(inPlace.data(), raw.Payload().data()) << "no copy";
  EXPECT_TRUE(scratch.empty());

  const PrefixedPacket prefixed(FourCC("CLIP"), Bytes{1, 2});
  const std::span<const std::uint8_t> serialized = PayloadOf(prefixed, scratch);
  EXPECT_EQ(Bytes(serialized.begin(), serialized.end()), (Bytes{0xEE, 1, 2}));
  EXPECT_EQ(prefixed.Encode(), (Bytes{0, 0, 0, 0x0B, 0x43, 0x4C, 0x49, 0x50, 0xEE, 1, 2}));
}

TEST(DescribePacketTest, NamesAndClipboardTails) {
  struct Case {
    std::uint32_t type;
    Bytes payload;
    bool nullPayload;
    std::string expected;
  };
  const Case cases[] = {
      {FourCC("PING"), {}, true, "packet=PING type=1346981447 payloadBytes=0 frameBytes=8"},
      {0x00414243, {1}, false, "packet=?ABC type=4276803 payloadBytes=1 frameBytes=9"},
      {FourCC("SETT"), {}, false, "packet=SETTINGS type=1397052500 payloadBytes=0 frameBytes=8"},
      {FourCC("DISC"), {}, false, "packet=DISCONNECT type=1145656131 payloadBytes=0 frameBytes=8"},
      {FourCC("CSYN"),
       {},
       false,
       "packet=ClipboardSyncRequest type=1129535822 payloadBytes=0 frameBytes=8"},
      {FourCC("CLIP"),
       {},
       true,
       "packet=CLIPBOARD type=1129072976 payloadBytes=0 frameBytes=8 sequence=MISSING "
       "format=MISSING dataBytes=0"},
      {FourCC("CLIP"),
       {0, 0, 1},
       false,
       "packet=CLIPBOARD type=1129072976 payloadBytes=3 frameBytes=11 sequence=MISSING "
       "format=MISSING dataBytes=0"},
      {FourCC("CLIP"),
       {0, 0, 1, 0},
       false,
       "packet=CLIPBOARD type=1129072976 payloadBytes=4 frameBytes=12 sequence=256 "
       "format=MISSING dataBytes=0"},
      {FourCC("CLIP"),
       {0, 0, 0, 7, 9},
       false,
       "packet=CLIPBOARD type=1129072976 payloadBytes=5 frameBytes=13 sequence=7 "
       "format=UNKNOWN kind=9 dataBytes=0"},
      {FourCC("CLIP"),
       {0xFF, 0xFF, 0xFF, 0xFF, 5, 1, 2},
       false,
       "packet=CLIPBOARD type=1129072976 payloadBytes=7 frameBytes=15 sequence=4294967295 "
       "format=PNG kind=5 dataBytes=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DescribePacket(c.type, c.nullPayload ? nullptr : c.payload.data(), c.payload.size()),
              c.expected);
  }
  const char* kinds[] = {"UNKNOWN", "TEXT", "DIB", "RTF", "HTML", "PNG", "UNKNOWN"};
  for (std::uint8_t kind = 0; kind <= 6; ++kind) {
    const Bytes payload{0, 0, 0, 1, kind};
    EXPECT_NE(DescribePacket(FourCC("CLIP"), payload.data(), payload.size())
                  .find(std::string(" format=") + kinds[kind] + " kind=" + std::to_string(kind)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace Quillbay::Network
