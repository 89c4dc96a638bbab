// A peer whose session ended while an item was on its way, or while copies were made, and that
// comes back: it ends with the newest item, as if the session had never ended, whichever side
// opens the new connection. A device met for the first time is told the state alone, as
// before. Host build only.
#include <gtest/gtest.h>

#include "network/base/byte_order.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;

// Regression: the state handshake told the returning peer only the newest number, which it
// took as its own; the item itself was never sent again, and had it been, the peer would have
// discarded it as old.
TEST(SessionLostCopyTest, AReturningResponderGetsTheItemItMissedFromTheInitiator) {
  TestPeer hub(DeviceId('a'), L"Hub");
  TestPeer peer(DeviceId('b'), L"Peer");
  ASSERT_TRUE(hub.Start());
  ASSERT_TRUE(peer.Start());
  ASSERT_TRUE(hub.ConnectTo(peer));
  ASSERT_TRUE(hub.WaitConnectedTo(peer) && peer.WaitConnectedTo(hub));
  ASSERT_TRUE(hub.Network().SendClipboard(TextItem("first")));
  ASSERT_TRUE(peer.Events().WaitForReceived(1));

  {
    // The peer's session ends before the hub's next item reaches its worker: the item is lost
    // with it.
    WorkerHold busy(*peer.Impl());
    ASSERT_TRUE(busy.WaitHeld());
    peer.Network().CloseAllSessions("link lost");
    ASSERT_TRUE(hub.Network().SendClipboard(TextItem("lost on the way")));
    ASSERT_TRUE(WaitUntil([&] { return hub.Impl()->Newest().Published() == 2; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 0; }));
  EXPECT_EQ(peer.Events().Received().size(), 1u) << "the second item did not arrive";

  ASSERT_TRUE(hub.ConnectTo(peer));
  ASSERT_TRUE(hub.WaitConnectedTo(peer) && peer.WaitConnectedTo(hub));
  ASSERT_TRUE(peer.Events().WaitForReceived(2));
  const ClipboardPacket::Payload again = peer.Events().Received()[1];
  EXPECT_EQ(TextOf(again), "lost on the way");
  EXPECT_EQ(again.sequence, 2u) << "the same item, with its own number";

  // Both count on from it: a copy on the peer reaches the hub.
  ASSERT_TRUE(peer.Network().SendClipboard(TextItem("after")));
  ASSERT_TRUE(hub.Events().WaitForReceived(1));
  EXPECT_EQ(hub.Events().Received()[0].sequence, 3u);
}

// The other way round the responder holds the item, and learns that the initiator is behind
// only because the initiator tells its former state after taking the responder's.
TEST(SessionLostCopyTest, AReturningInitiatorGetsTheItemItMissedFromTheResponder) {
  TestPeer hub(DeviceId('a'), L"Hub");
  ASSERT_TRUE(hub.Start());
  const std::string peerId = DeviceId('c');
  {
    ScriptedPeer before;
    ASSERT_TRUE(before.PairAndActivate(hub.Port(), peerId));
    ASSERT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 1; }));
    ASSERT_TRUE(hub.Network().SendClipboard(TextItem("sent before the end")));
    ASSERT_TRUE(before.WaitFrame(Type::kClipboard));
    ASSERT_TRUE(hub.Network().SendClipboard(TextItem("missed")));
    ASSERT_TRUE(before.WaitFrame(Type::kClipboard, 2));
  }  // Closed: as far as this peer knows, it holds item 1 only.
  ASSERT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 0; }));

  ScriptedPeer back;
  ASSERT_TRUE(back.PairAndActivate(hub.Port(), peerId));
  EXPECT_EQ(back.WaitFrame(Type::kState), BuildState(2, 1)) << "the hub's state";
  ASSERT_TRUE(back.Send(Type::kState, BuildState(1, 1))) << "where the returning peer stood";
  const std::optional<Bytes> item = back.WaitFrame(Type::kClipboard);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, ClipPayload(2, 1, "missed"));
  ASSERT_TRUE(back.Send(Type::kState, BuildState(1, 1)));
  ASSERT_TRUE(back.Send(Type::kPing, BuildHeartbeat(1)));
  ASSERT_TRUE(back.WaitFrame(Type::kPong));
  EXPECT_EQ(back.Count(Type::kClipboard), 1u) << "sent again once per session";

  // A device met for the first time is told the state alone.
  ScriptedPeer stranger;
  ASSERT_TRUE(stranger.PairAndActivate(hub.Port(), DeviceId('d')));
  ASSERT_TRUE(stranger.Send(Type::kState, BuildState(0, 0)));
  ASSERT_TRUE(stranger.Send(Type::kPing, BuildHeartbeat(1)));
  ASSERT_TRUE(stranger.WaitFrame(Type::kPong));
  EXPECT_EQ(stranger.Count(Type::kClipboard), 0u);
}

}  // namespace
}  // namespace Quillbay::Components::Testing
