// A connection's packets on their way to the session worker: one run at a time per connection,
// in the order they came but for clipboard items, which fold; and a bound per connection that
// only that connection's flood can reach.
#include "components/sessions/inbound_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/sessions/session_packets.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components {
namespace {

namespace Type = SessionPacketType;
using Added = InboundPackets::Added;

InboundPacket Packet(std::uint32_t type, std::size_t bytes = 4) {
  return {type, std::vector<std::uint8_t>(bytes, 0), {}, 0};
}
// A "CLIP" payload of `kind` whose first byte tells the items apart.
InboundPacket Item(std::uint8_t kind, std::uint8_t mark) {
  return {Type::kClipboard, {mark, 0, 0, 0, kind, 'x'}, {}, 0};
}

std::string Described(const std::vector<InboundPacket>& packets) {
  std::string text;
  for (const InboundPacket& packet : packets) {
    text += Network::FourCCText(packet.type);
    if (packet.type == Type::kClipboard) text += std::to_string(packet.payload[0]);
    text += ' ';
  }
  return text;
}

TEST(InboundPackets, OneRunPerConnectionInOrderWithItemsFolded) {
  InboundPackets inbound;
  const int a = 0, b = 0;
  std::shared_ptr<InboundPackets::Run> runA, runB, unused;
  ASSERT_EQ(inbound.Add(&a, Item(1, 1), runA), Added::kNewRun);
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kPing), unused), Added::kJoined);
  EXPECT_EQ(inbound.Add(&a, Item(1, 2), unused), Added::kJoined) << "replaces the first item";
  EXPECT_EQ(inbound.Add(&a, Packet(Files::FileTransferType::kCapabilities), unused),
            Added::kJoined);
  EXPECT_EQ(inbound.Add(&a, Item(4, 3), unused), Added::kJoined) << "keeps the text before it";
  ASSERT_EQ(inbound.Add(&b, Packet(Type::kPing), runB), Added::kNewRun) << "another connection";

  EXPECT_EQ(Described(inbound.Take(runA)), "PING CLIP2 FCAP CLIP3 ");
  EXPECT_EQ(Described(inbound.Take(runB)), "PING ");
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kPong), runA), Added::kNewRun) << "taken: a new run";
  inbound.Forget(&a);
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kPong), runA), Added::kNewRun) << "forgotten: anew";
}

TEST(InboundPackets, AConnectionThatSendsMoreThanItsBoundOverflowsOnlyItsOwnRun) {
  struct Case {
    const char* why;
    std::size_t packets;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"too many packets", InboundPackets::kMaxWaitingPackets + 1, 4},
      {"too many bytes", 9, InboundPackets::kMaxWaitingBytes / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    InboundPackets inbound;
    const int flooding = 0, other = 0;
    std::shared_ptr<InboundPackets::Run> run, otherRun, unused;
    ASSERT_EQ(inbound.Add(&other, Packet(Type::kPing), otherRun), Added::kNewRun);
    ASSERT_EQ(inbound.Add(&flooding, Packet(Files::FileTransferType::kCapabilities, c.bytes), run),
              Added::kNewRun);
    for (std::size_t i = 1; i + 1 < c.packets; ++i) {
      ASSERT_EQ(inbound.Add(&flooding, Packet(Files::FileTransferType::kCapabilities, c.bytes),
                            unused),
                Added::kJoined)
          << i;
    }
    // Items fold, and never count against the bound.
    for (std::uint8_t mark = 0; mark < 10; ++mark) {
      ASSERT_EQ(inbound.Add(&flooding, Item(1, mark), unused), Added::kJoined);
    }
    EXPECT_EQ(inbound.Add(&flooding, Packet(Files::FileTransferType::kCapabilities, c.bytes),
                          unused),
              Added::kOverflowed);
    EXPECT_EQ(inbound.Add(&flooding, Packet(Type::kPing), unused), Added::kDropped)
        << "nothing more until the run is taken";
    EXPECT_EQ(inbound.Add(&other, Packet(Type::kPing), unused), Added::kJoined);
    EXPECT_TRUE(inbound.Take(run).empty()) << "the flood is dropped";
    EXPECT_EQ(Described(inbound.Take(otherRun)), "PING PING ");
  }
}

}  // namespace
}  // namespace Quillbay::Components
