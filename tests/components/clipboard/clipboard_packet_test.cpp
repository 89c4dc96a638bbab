#include "components/clipboard/clipboard_packet.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "components/clipboard/clipboard_payload_rules.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ClipboardPacket::Kind;

Bytes Wire(std::uint32_t sequence, std::uint8_t kind, const Bytes& data) {
  Bytes out(5 + data.size());
  out[0] = static_cast<std::uint8_t>(sequence >> 24);
  out[1] = static_cast<std::uint8_t>(sequence >> 16);
  out[2] = static_cast<std::uint8_t>(sequence >> 8);
  out[3] = static_cast<std::uint8_t>(sequence);
  out[4] = kind;
  std::copy(data.begin(), data.end(), out.begin() + 5);
  return out;
}

bool Decode(const Bytes& wire, ClipboardPacket& packet) {
  return packet.DeserializePayload(wire.data(), wire.size());
}

TEST(ClipboardPacketTest, NewPacketDefaults) {
  const ClipboardPacket packet;
  EXPECT_EQ(packet.Type(), 0x434C4950u);
  EXPECT_EQ(packet.payload, ClipboardPacket::Payload{});
  EXPECT_EQ(packet.payload.kind, Kind::kText);
  EXPECT_EQ(packet.sequence, 0u);
}

TEST(ClipboardPacketTest, SerializesSequenceKindAndData) {
  ClipboardPacket packet;
  packet.sequence = 0xFFFFFFFF;
  packet.payload = {Kind::kHtml, {'<', 'p', '>'}, 77, 9};
  Bytes out = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // Whatever was there before goes.
  packet.SerializePayload(out);
  EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 4, '<', 'p', '>'}));

  const Bytes frame = packet.Encode();
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0, 0, 0, 16, 'C', 'L', 'I', 'P'}));
}

TEST(ClipboardPacketTest, SerializingAnInvalidPayloadThrows) {
  ClipboardPacket packet;
  packet.payload.kind = Kind::kRtf;
  packet.payload.data = {'x'};
  Bytes out;
  try {
    packet.SerializePayload(out);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid ClipboardPacket");
  }
}

TEST(ClipboardPacketTest, DecodesValidPayloads) {
  struct Case {
    Bytes wire;
    std::uint32_t sequence;
    Kind kind;
    Bytes data;
    const char* why;
  };
  const Case cases[] = {
      {Wire(258, 1, {}), 258, Kind::kText, {}, "5 bytes with kind 1: empty text"},
      {Wire(0x01020304, 1, {'h', 'i'}), 0x01020304, Kind::kText, {'h', 'i'}, "text"},
      {Wire(7, 3, {'{', '\\', 'r', 't', 'f'}), 7, Kind::kRtf, {'{', '\\', 'r', 't', 'f'}, "RTF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClipboardPacket packet;
    packet.payload.sourceSession = 5;
    packet.payload.sequence = 6;
    ASSERT_TRUE(Decode(c.wire, packet));
    EXPECT_EQ(packet.sequence, c.sequence);
    EXPECT_EQ(packet.payload, (ClipboardPacket::Payload{c.kind, c.data, 0, 0}))
        << "the session, not the decoder, sets where the item came from";
  }
}

TEST(ClipboardPacketTest, RefusedPayloadsLeaveThePacketUnchanged) {
  struct Case {
    Bytes wire;
    const char* why;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, "4 bytes"},
      {{}, "nothing"},
      {Wire(1, 3, {}), "empty RTF"},
      {Wire(1, 4, {}), "empty HTML"},
      {Wire(1, 2, {}), "DIB below 40 bytes"},
      {Wire(1, 0, {'a'}), "kind 0"},
      {Wire(1, 6, {'a'}), "kind 6"},
      {Wire(1, 255, {'a'}), "kind 255"},
      {Wire(1, 1, {'a', 0}), "NUL in text"},
      {Wire(1, 4, {0xC0, 0x80}), "overlong NUL in HTML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClipboardPacket packet;
    packet.sequence = 42;
    packet.payload = {Kind::kHtml, {'k'}, 3, 4};
    const ClipboardPacket::Payload before = packet.payload;
    EXPECT_FALSE(Decode(c.wire, packet));
    EXPECT_EQ(packet.sequence, 42u);
    EXPECT_EQ(packet.payload, before);
  }
  ClipboardPacket packet;
  EXPECT_FALSE(packet.DeserializePayload(nullptr, 0));
}

TEST(ClipboardPacketTest, DecoderSizeLimitsPerKind) {
  struct Case {
    std::uint8_t kind;
    std::size_t dataBytes;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {1, kMaxClipboardTextBytes, true, "text at its limit"},
      {1, kMaxClipboardTextBytes + 1, false, "text one over"},
      {4, kMaxClipboardMarkupBytes, true, "HTML at its limit"},
      {4, kMaxClipboardMarkupBytes + 1, false, "HTML one over"},
      {5, kMaxClipboardDataBytes + 1, false, "any kind one over the general limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClipboardPacket packet;
    EXPECT_EQ(Decode(Wire(1, c.kind, Bytes(c.dataBytes, 'a')), packet), c.valid);
  }
}

TEST(ClipboardPacketTest, RoundTripThroughTheWire) {
  ClipboardPacket sent;
  sent.sequence = 0x80000001;
  sent.payload = {Kind::kText, {0xE2, 0x82, 0xAC}, 0, 0};
  Bytes wire;
  sent.SerializePayload(wire);
  ClipboardPacket received;
  ASSERT_TRUE(Decode(wire, received));
  EXPECT_EQ(received.sequence, sent.sequence);
  EXPECT_EQ(received.payload, sent.payload);
}

}  // namespace
}  // namespace Quillbay::Components
