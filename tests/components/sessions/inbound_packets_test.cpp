// A connection's packets on their way to the session worker: one run at a time per lane of a
// connection, in the order they came but for clipboard items, which fold; heartbeats in a lane
// of their own; an item being checked holding up what came after it; and a bound per
// connection that only that connection's flood can reach.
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
  return {type, std::vector<std::uint8_t>(bytes, 0), {}, 0, std::nullopt, nullptr};
}
// A "CLIP" payload of `kind` whose first byte tells the items apart.
InboundPacket Item(std::uint8_t kind, std::uint8_t mark) {
  return {Type::kClipboard, {mark, 0, 0, 0, kind, 'x'}, {}, 0, std::nullopt, nullptr};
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

TEST(InboundPackets, OneRunPerConnectionInOrderWithItemsFoldedAndHeartbeatsApart) {
  InboundPackets inbound;
  const int a = 0, b = 0;
  std::shared_ptr<InboundPackets::Run> runA, beatsA, runB, unused;
  ASSERT_EQ(inbound.Add(&a, Item(1, 1), runA), Added::kNewRun);
  ASSERT_EQ(inbound.Add(&a, Packet(Type::kPing), beatsA), Added::kNewRun) << "a lane of its own";
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kState), unused), Added::kJoined);
  EXPECT_EQ(inbound.Add(&a, Item(1, 2), unused), Added::kJoined) << "replaces the first item";
  EXPECT_EQ(inbound.Add(&a, Packet(Files::FileTransferType::kCapabilities), unused),
            Added::kJoined);
  EXPECT_EQ(inbound.Add(&a, Item(4, 3), unused), Added::kJoined) << "keeps the text before it";
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kPong), unused), Added::kJoined);
  ASSERT_EQ(inbound.Add(&b, Packet(Type::kState), runB), Added::kNewRun) << "another connection";

  EXPECT_EQ(Described(inbound.Take(runA)), "STAT CLIP2 FCAP CLIP3 ");
  EXPECT_EQ(Described(inbound.Take(beatsA)), "PING PONG ");
  EXPECT_EQ(Described(inbound.Take(runB)), "STAT ");
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kState), runA), Added::kNewRun) << "taken: a new run";
  inbound.Forget(runA);
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kState), runA), Added::kNewRun) << "forgotten: anew";
}

// A large image is checked off the worker; the packets behind it wait for the check, its
// heartbeats do not, and the run goes to the worker again once the check is done.
TEST(InboundPackets, AnItemBeingCheckedHoldsUpThePacketsBehindItButNotTheHeartbeats) {
  InboundPackets inbound;
  const int a = 0;
  std::shared_ptr<InboundPackets::Run> run, beats, unused;
  InboundPacket image = Item(5, 1);
  image.checking = std::make_shared<CheckedItem>();
  const std::shared_ptr<CheckedItem> checking = image.checking;
  ASSERT_EQ(inbound.Add(&a, std::move(image), run), Added::kNewRun);
  ASSERT_EQ(inbound.Add(&a, Packet(Files::FileTransferType::kOffer), unused), Added::kJoined);
  ASSERT_EQ(inbound.Add(&a, Packet(Type::kPing), beats), Added::kNewRun);
  EXPECT_EQ(inbound.Checked(&a), nullptr) << "no task has waited for it yet";

  EXPECT_TRUE(inbound.Take(run).empty()) << "the task finds the item being checked";
  EXPECT_EQ(Described(inbound.Take(beats)), "PING ");
  EXPECT_EQ(inbound.Add(&a, Packet(Type::kState), unused), Added::kJoined) << "still open";
  EXPECT_EQ(inbound.Checked(&a), nullptr) << "still being checked";
  checking->done = true;
  const std::shared_ptr<InboundPackets::Run> again = inbound.Checked(&a);
  ASSERT_EQ(again, run) << "given back once checked";
  EXPECT_EQ(inbound.Checked(&a), nullptr) << "once";
  EXPECT_EQ(Described(inbound.Take(again)), "CLIP1 FOFR STAT ");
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
      ASSERT_EQ(
          inbound.Add(&flooding, Packet(Files::FileTransferType::kCapabilities, c.bytes), unused),
          Added::kJoined)
          << i;
    }
    // Items fold, and never count against the bound.
    for (std::uint8_t mark = 0; mark < 10; ++mark) {
      ASSERT_EQ(inbound.Add(&flooding, Item(1, mark), unused), Added::kJoined);
    }
    EXPECT_EQ(
        inbound.Add(&flooding, Packet(Files::FileTransferType::kCapabilities, c.bytes), unused),
        Added::kOverflowed);
    EXPECT_EQ(inbound.Add(&flooding, Packet(Type::kState), unused), Added::kDropped)
        << "nothing more until the run is taken";
    EXPECT_EQ(inbound.Add(&other, Packet(Type::kPing), unused), Added::kJoined);
    EXPECT_TRUE(inbound.Take(run).empty()) << "the flood is dropped";
    EXPECT_EQ(Described(inbound.Take(otherRun)), "PING PING ");
  }
}

}  // namespace
}  // namespace Quillbay::Components
