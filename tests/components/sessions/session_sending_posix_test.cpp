// What one peer can cost the others, against peers that say exactly what the tests script, over
// real TLS on loopback: a slow peer (behind a throttled relay) while a large item goes to it, a
// flood of items from one peer, a full task queue, and frames too large for a peer that has
// not paired. Host build only.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "network/base/sha256.h"
#include "network/framing/frame_header.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/throttled_relay.h"
#include "tests/support/raised_priority_posix.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;
using std::chrono::seconds;

using Network::Testing::Occurrences;

// The slow peer's link, in bytes a second.
constexpr std::size_t kRelayRate = 1 << 20;

Sha256Digest DigestOf(const Bytes& bytes) {
  Sha256Digest digest{};
  EXPECT_TRUE(ComputeSha256(bytes.data(), bytes.size(), digest));
  return digest;
}

// An HTML item of `bytes` bytes: large items need no image to be valid.
ClipboardPacket::Payload HtmlItem(std::size_t bytes) {
  ClipboardPacket::Payload item;
  item.kind = ClipboardPacket::Kind::kHtml;
  item.data.assign(bytes, 'a');
  return item;
}

class SessionSendingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.heartbeatTrace = beats->Callback(beats);
    local = std::make_unique<TestPeer>(DeviceId('5'), L"Local", options);
    ASSERT_TRUE(local->Start());
  }

  // The local network has `count` active sessions and has reported itself connected, so that
  // it takes copies.
  ::testing::AssertionResult Active(std::size_t count) {
    if (!WaitUntil([&] {
          const auto states = local->Events().States();
          return local->ConnectedCount() == count && !states.empty() &&
                 states.back().state == ConnectionState::kConnected;
        })) {
      return ::testing::AssertionFailure() << local->ConnectedCount() << " connected";
    }
    return ::testing::AssertionSuccess();
  }

  // `peer` sends PING `id`; once the local side has taken it, two seconds pass, and its PONG
  // must come.
  ::testing::AssertionResult PingAnswered(ScriptedPeer& peer, std::uint32_t id) {
    if (!peer.Send(Type::kPing, BuildHeartbeat(id))) {
      return ::testing::AssertionFailure() << "PING " << id << " not sent";
    }
    if (!beats->WaitFor(Type::kPing, false, id)) {
      return ::testing::AssertionFailure() << "PING " << id << " never reached the worker";
    }
    clock->Advance(seconds(2));
    if (peer.WaitFrame(Type::kPong, id) != BuildHeartbeat(id)) {
      return ::testing::AssertionFailure() << "no PONG " << id;
    }
    return ::testing::AssertionSuccess();
  }

  // First, so that the peers' threads, all started after it, inherit it.
  Quillbay::Testing::RaisedPriority priority;
  const std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  const std::shared_ptr<HeartbeatRecorder> beats = std::make_shared<HeartbeatRecorder>();
  PeerNetworkOptions options = WithClock(clock);
  std::unique_ptr<TestPeer> local;
};

// Regression: the worker wrote every frame itself, session after session, so a peer on a slow
// link held up the heartbeat of every other peer (and they closed their sessions) while a
// large item went to it.
TEST_F(SessionSendingTest, ASlowPeerHoldsUpNeitherAnotherPeersHeartbeatNorItsOwnItem) {
  Network::Testing::CapturedLog log;
  Network::Testing::ThrottledRelay relay(local->Port());
  ScriptedPeer slow;
  ScriptedPeer fast;
  ASSERT_TRUE(slow.PairAndActivate(relay.Port(), DeviceId('3')));
  ASSERT_TRUE(fast.PairAndActivate(local->Port(), DeviceId('4')));
  ASSERT_TRUE(Active(2));

  // 16 s for the item: far longer than the heartbeats take. A slower relay would be no slow
  // link but a peer that reads too little to open its window for 200 ms at a time.
  relay.Limit(kRelayRate);
  const ClipboardPacket::Payload item = HtmlItem(16 << 20);
  ASSERT_TRUE(local->Network().SendClipboard(item));
  ASSERT_TRUE(WaitUntil([&] { return relay.Passed() > 0; })) << "the item is on its way";
  for (std::uint32_t id = 1; id <= 3; ++id) {
    // The slow peer shows life too: the clock moves far faster than its link. Its ids are not
    // the fast peer's, whose PINGs the trace must tell apart.
    ASSERT_TRUE(slow.Send(Type::kPing, BuildHeartbeat(100 + id)));
    ASSERT_TRUE(PingAnswered(fast, id));
  }
  EXPECT_LT(relay.Passed(), std::size_t{16} << 20) << "the PONGs did not wait for the item";

  relay.Unlimit();
  const std::optional<Bytes> arrived = slow.WaitFrame(Type::kClipboard);
  ASSERT_TRUE(arrived);
  const std::string data(item.data.begin(), item.data.end());
  EXPECT_EQ(DigestOf(*arrived), DigestOf(ClipPayload(1, 4, data)));
  EXPECT_EQ(fast.WaitFrame(Type::kClipboard), arrived);
  EXPECT_EQ(local->SessionCount(), 2u);
  EXPECT_FALSE(slow.Closed() || fast.Closed());
  EXPECT_EQ(Occurrences(log.Text(), "disconnect begin"), 0u);
}

TEST_F(SessionSendingTest, AUserDisconnectSendsDiscBehindTheFrameInFlightAndDropsTheRest) {
  Network::Testing::ThrottledRelay relay(local->Port());
  ScriptedPeer slow;
  ASSERT_TRUE(slow.PairAndActivate(relay.Port(), DeviceId('3')));
  ASSERT_TRUE(Active(1));
  relay.Limit(kRelayRate);
  // Larger than the socket buffers can take: its write is still under way.
  const ClipboardPacket::Payload first = HtmlItem(16 << 20);
  ASSERT_TRUE(local->Network().SendClipboard(first));
  // In flight, not merely queued: a waiting item would be replaced by the next. The relay's
  // count is no sign of it, since a frame sent at activation may pass after the limit.
  ASSERT_TRUE(WaitUntil([&] {
    return local
        ->OnWorker([](PeerNetwork::Impl& impl) {
          return !impl.Sessions().empty() && impl.Sessions().front().outbox->WritingClipboard();
        })
        .value_or(false);
  }));
  ASSERT_TRUE(local->Network().SendClipboard(HtmlItem(5)));
  std::vector<std::uint32_t> waiting;
  ASSERT_TRUE(WaitUntil([&] {
    waiting = local
                  ->OnWorker([](PeerNetwork::Impl& impl) {
                    return impl.Sessions().empty() ? std::vector<std::uint32_t>{}
                                                   : impl.Sessions().front().outbox->WaitingTypes();
                  })
                  .value_or(std::vector<std::uint32_t>{});
    return waiting == std::vector<std::uint32_t>{Type::kClipboard};
  })) << "the second item waits behind the first: "
      << waiting.size() << " waiting, " << relay.Passed() << " bytes passed";

  local->Network().Disconnect(L"Scripted");
  EXPECT_TRUE(WaitUntil([&] { return local->SessionCount() == 0; })) << "the session goes at once";
  relay.Unlimit();
  ASSERT_TRUE(slow.WaitClosed());
  std::vector<std::uint32_t> types = slow.Types();
  ASSERT_GE(types.size(), 2u);
  types.erase(types.begin(), types.end() - 2);
  EXPECT_EQ(types, (std::vector<std::uint32_t>{Type::kClipboard, Type::kDisconnect}));
  EXPECT_EQ(slow.Count(Type::kClipboard), 1u);
  EXPECT_EQ(slow.WaitFrame(Type::kClipboard)->size(), 5 + first.data.size());
  EXPECT_EQ(slow.WaitFrame(Type::kDisconnect), BuildDisconnect());
}

// Regression: every item a peer sent took a task of the worker's queue, and a full queue
// dropped whatever came next, silently: the Hello, the pairing answers and the heartbeat of
// every other peer. (The flood of control packets is session_flood_posix_test.cpp.)
TEST_F(SessionSendingTest, AFloodOfItemsLeavesAnotherPeersPairingAndHeartbeatAlone) {
  constexpr std::uint32_t kItems = 10'000;
  ScriptedPeer flooder;
  ASSERT_TRUE(flooder.PairAndActivate(local->Port(), DeviceId('3')));
  // 40 MiB in all: more than the socket buffers hold, so most of it has been read once the
  // flooder's sends return.
  const std::string text(4096, 'f');
  const auto flood = [&](std::uint32_t from) {
    for (std::uint32_t sequence = from; sequence < from + kItems; ++sequence) {
      if (!flooder.Send(Type::kClipboard, ClipPayload(sequence, 1, text))) return false;
    }
    return true;
  };

  ScriptedPeer other;
  {
    // The whole flood arrives while the worker is busy; then the other peer comes.
    WorkerHold busy(*local->Impl());
    ASSERT_TRUE(busy.WaitHeld());
    ASSERT_TRUE(flood(1));
    ASSERT_TRUE(other.Connect(local->Port()));
    ASSERT_TRUE(other.SendHello(DeviceId('4')));
    ASSERT_TRUE(other.Send(Type::kPairing, BuildPairingAnswer(true)));
    // Its registration waits for the worker (its Hello and answer in a queue of their own), or
    // was turned away.
    ASSERT_TRUE(WaitUntil([&] { return other.Closed() || local->Impl()->WaitingTasks() >= 1; }));
  }
  ASSERT_EQ(other.WaitFrame(Type::kPairing), BuildPairingAnswer(true)) << "the other peer paired";
  ASSERT_TRUE(other.Send(Type::kRequestState, {}));
  ASSERT_TRUE(other.WaitFrame(Type::kState));
  ASSERT_TRUE(Active(2));

  std::future<bool> flooding = std::async(std::launch::async, flood, kItems + 1);
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(PingAnswered(other, id));
  ASSERT_TRUE(flooding.get());
  ASSERT_TRUE(WaitUntil([&] {
    const auto received = local->Events().Received();
    return !received.empty() && received.back().sequence == 2 * kItems;
  })) << "the newest item arrives";
  EXPECT_LT(local->Events().Received().size(), std::size_t{2} * kItems) << "older items folded";
  EXPECT_FALSE(other.Closed());
  EXPECT_TRUE(local->Listed(DeviceId('4')).value_or(PeerDevice{}).connected);
}

// Peers' packets never take a place in the worker's shared queue: a full one still takes
// every packet of every connection, and its drops (local work only) are logged once a second.
TEST_F(SessionSendingTest, AFullQueueTakesPeersPacketsAndLogsItsDropsOncePerSecond) {
  const std::shared_ptr<PeerNetwork::Impl> impl = local->Impl();
  const auto connection = std::make_shared<Network::TcpConnection>(nullptr);
  const auto packet = [&](std::uint32_t type, Bytes payload) {
    impl->OnPacket(*connection, std::make_unique<Network::RawPacket>(type, std::move(payload)));
  };
  WorkerHold busy(*impl);
  ASSERT_TRUE(busy.WaitHeld());
  for (std::size_t i = 1; i < PeerNetwork::Impl::kMaxQueuedTasks; ++i) {
    ASSERT_TRUE(impl->Post([] {}, false)) << i;
  }
  Network::Testing::CapturedLog log;
  for (std::uint32_t sequence = 1; sequence <= 1000; ++sequence) {
    packet(Type::kClipboard, ClipPayload(sequence, 1, "x"));
  }
  for (std::uint32_t id = 1; id <= 11; ++id) packet(Type::kPing, BuildHeartbeat(id));
  EXPECT_EQ(impl->WaitingTasks(), PeerNetwork::Impl::kMaxQueuedTasks - 1)
      << "the packets took no place";
  const auto report = [&] { impl->OnBonjourDevicesChanged({local->AsDiscovered()}); };
  for (int i = 0; i < 11; ++i) report();  // The last free place, then ten dropped.
  clock->Advance(seconds(1));
  report();
  busy.Release();
  const std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, "task queue full: dropped"), 2u) << text;
  EXPECT_EQ(
      Occurrences(text, "[WARN] task queue full: dropped discovered devices dropsNotLogged=0"), 1u)
      << text;
  EXPECT_EQ(Occurrences(text, "task queue full: dropped discovered devices dropsNotLogged=9"), 1u)
      << text;
}

// Regression: a peer that had not even said Hello could send frames of 128 MiB, and eight of
// them held a gigabyte and a half between them.
TEST_F(SessionSendingTest, FramesLargerThanTheHandshakeNeedsAreRefusedBeforePairing) {
  struct Case {
    const char* why;
    ScriptedPeer::Phase phase;
    std::uint32_t type;
    std::uint32_t length;  // Of the whole frame; no payload is sent.
  };
  const Case cases[] = {
      {"a Hello of 128 MiB", ScriptedPeer::Phase::kBeforeHello, Type::kHello,
       Network::kMaxFrameLength},
      {"a Hello one byte over its largest", ScriptedPeer::Phase::kBeforeHello, Type::kHello,
       8 + 5 + 256 + 1024 + 1},
      {"an item before Hello", ScriptedPeer::Phase::kBeforeHello, Type::kClipboard, 1 << 20},
      {"a pairing answer of 3 bytes", ScriptedPeer::Phase::kPairing, Type::kPairing, 8 + 3},
      {"an item while pairing", ScriptedPeer::Phase::kPairing, Type::kClipboard, 64 << 20},
  };
  local->Events().SetPairing(PeerRecorder::Pairing::kHold);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Network::Testing::CapturedLog log;
    ScriptedPeer stranger;
    ASSERT_TRUE(stranger.Reach(local->Port(), c.phase, DeviceId('6')));
    const auto header = Network::EncodeFrameHeader(c.length, c.type);
    ASSERT_TRUE(stranger.SendRaw(header.data(), header.size()));
    EXPECT_TRUE(stranger.WaitClosed()) << "refused at the header, with no payload sent";
    EXPECT_TRUE(WaitUntil([&] { return local->SessionCount() == 0; }));
    EXPECT_NE(log.Text().find("Packet exceeds type-specific frame limit before trust"),
              std::string::npos);
  }
  local->Events().Release();
  local->Events().SetPairing(PeerRecorder::Pairing::kAccept);
  ScriptedPeer paired;
  ASSERT_TRUE(paired.PairAndActivate(local->Port(), DeviceId('4')));
  ASSERT_TRUE(paired.Send(Type::kClipboard, ClipPayload(1, 4, std::string(1 << 20, 'p'))));
  ASSERT_TRUE(local->Events().WaitForReceived(1)) << "once paired, large frames pass";
}

}  // namespace
}  // namespace Quillbay::Components::Testing
