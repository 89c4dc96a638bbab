// The deadlines and the heartbeat on a running peer network whose clock only the test moves:
// each phase closed on the first tick past its limit and not at it, a late pairing answer, the
// responder's delayed PONG, clipboard traffic as the only sign of life, the pinger giving up on
// a peer that stops answering, and heartbeats that come late or malformed. Host build only.
#include <gtest/gtest.h>

#include <mutex>

#include "network/base/byte_order.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;
using Phase = ScriptedPeer::Phase;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const std::string kScriptedId = DeviceId('7');
constexpr nanoseconds kOneTick(1);

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether the close with `reason` was logged as an error, as deadline and heartbeat closes are.
bool ClosedAsError(const std::string& text, const std::string& reason) {
  const std::size_t at = text.find(" reason=" + reason + "\r\n");
  if (at == std::string::npos) return false;
  const std::size_t line = text.rfind('\n', at) + 1;
  return Contains(text.substr(line, at - line), "][ERROR] disconnect begin endpoint=");
}

Bytes ClipPayload(std::uint32_t sequence, const std::string& text) {
  Bytes payload;
  Network::AppendBigEndian32(payload, sequence);
  payload.push_back(1);
  payload.insert(payload.end(), text.begin(), text.end());
  return payload;
}

class SessionLivenessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(local.Start()); }

  // The sessions of the cases before are gone.
  ::testing::AssertionResult NoSessionLeft() {
    return WaitUntil([&] { return local.SessionCount() == 0; }) ? ::testing::AssertionSuccess()
                                                                : ::testing::AssertionFailure();
  }

  // Runs `work` on the worker with the one session there is.
  template <typename Work>
  auto OnSession(Work work) {
    return local.OnWorker([&](PeerNetwork::Impl& impl) {
      EXPECT_EQ(impl.Sessions().size(), 1u);
      return work(impl, const_cast<PeerNetwork::Session&>(impl.Sessions().front()));
    });
  }

  const std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  TestPeer local{DeviceId('5'), L"Local", WithClock(clock)};
};

TEST_F(SessionLivenessTest, EachPhaseIsClosedOnTheFirstTickPastItsDeadlineAndNotAtIt) {
  struct Case {
    const char* why;
    Phase phase;
    nanoseconds limit;
    std::string reason;
  };
  const Case cases[] = {
      {"no Hello", Phase::kBeforeHello, seconds(10), "Device Hello timeout"},
      {"no answer to the pairing question", Phase::kPairing, seconds(120), "Pairing timeout"},
      {"no state handshake", Phase::kPaired, seconds(5), "State handshake timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const bool asking = c.phase == Phase::kPairing;
    local.Events().SetPairing(asking ? PeerRecorder::Pairing::kHold
                                     : PeerRecorder::Pairing::kAccept);
    const std::size_t asked = local.Events().Questions().size();
    Network::Testing::CapturedLog log;
    ScriptedPeer peer;
    // A peer the store does not trust yet is asked about; the others pair at once.
    ASSERT_TRUE(peer.Reach(local.Port(), c.phase, asking ? DeviceId('3') : kScriptedId));
    // The phase began when the local side took its last step, which must come before the
    // clock moves: the question asked, or the peer's accept handled.
    if (asking) {
      ASSERT_TRUE(local.Events().WaitForQuestions(asked + 1));
    }
    if (c.phase == Phase::kPaired) {
      ASSERT_TRUE(WaitUntil([&] {
        return OnSession([](PeerNetwork::Impl&, PeerNetwork::Session& session) {
                 return session.phase == SessionPhase::kPaired;
               }) == true;
      }));
    }

    // The worker sleeps until the deadline has passed, and no timer of its own wakes it: the
    // clock's move below must.
    EXPECT_TRUE(local.WaitAsleepUntil(clock->Now() + c.limit + kOneTick));
    clock->Advance(c.limit);
    local.Tick();
    EXPECT_EQ(local.SessionCount(), 1u) << "exactly at the deadline";
    EXPECT_FALSE(peer.Closed());
    clock->Advance(kOneTick);
    EXPECT_TRUE(peer.WaitClosed());
    if (asking) {
      EXPECT_TRUE(WaitUntil([&] { return local.Events().Withdrawals() == 1; }))
          << "the question goes with its session";
    }
    local.Tick();
    const std::string text = log.Text();
    EXPECT_TRUE(ClosedAsError(text, c.reason)) << text;
    EXPECT_FALSE(Contains(text, "mutual pairing completed device=" + DeviceId('3'))) << text;
    EXPECT_EQ(local.SessionCount(), 0u);
  }
}

TEST_F(SessionLivenessTest,
       APairingAnswerAfter119SecondsPairsAndAfter121SecondsTheQuestionIsWithdrawn) {
  local.Events().SetPairing(PeerRecorder::Pairing::kHold);
  struct Case {
    seconds wait;
    bool pairs;
    std::string id;  // Each a peer not trusted yet.
  };
  for (const Case& c :
       {Case{seconds(119), true, DeviceId('3')}, Case{seconds(121), false, DeviceId('4')}}) {
    SCOPED_TRACE(c.wait.count());
    ASSERT_TRUE(NoSessionLeft());
    const std::size_t asked = local.Events().Questions().size();
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Reach(local.Port(), Phase::kPairing, c.id));
    ASSERT_TRUE(peer.Send(Type::kPairing, BuildPairingAnswer(true)));
    ASSERT_TRUE(local.Events().WaitForQuestions(asked + 1));
    ASSERT_TRUE(WaitUntil([&] {
      return local.OnWorker([](PeerNetwork::Impl& impl) {
        return !impl.Sessions().empty() && impl.Sessions().front().remoteAccepted;
      }) == true;
    }));

    clock->Advance(c.wait);
    local.Tick();
    if (c.pairs) local.Events().Answer(true);
    if (c.pairs) {
      EXPECT_EQ(peer.WaitFrame(Type::kPairing), BuildPairingAnswer(true));
      ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
      EXPECT_TRUE(peer.WaitFrame(Type::kState));
      EXPECT_TRUE(WaitUntil([&] { return local.ConnectedCount() == 1; }));
    } else {
      EXPECT_TRUE(peer.WaitClosed());
      // The question left the screen with its session: no late yes can be given, or sent.
      EXPECT_TRUE(WaitUntil([&] { return local.Events().Withdrawals() == 1; }));
      local.Tick();
      EXPECT_EQ(peer.Count(Type::kPairing), 0u);
      EXPECT_EQ(local.SessionCount(), 0u);
    }
  }
}

TEST_F(SessionLivenessTest, TheResponderAnswersOnlyNewerPingsAndNoEarlierThanTwoSecondsAfter) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  for (const std::uint32_t id : {3u, 3u, 2u})
    ASSERT_TRUE(peer.Send(Type::kPing, BuildHeartbeat(id)));
  // A repeated Request State is answered after everything sent before it was handled.
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  ASSERT_TRUE(peer.WaitFrame(Type::kState, 2));

  clock->Advance(seconds(2) - kOneTick);
  local.Tick();
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  ASSERT_TRUE(peer.WaitFrame(Type::kState, 3));
  EXPECT_EQ(peer.Count(Type::kPong), 0u) << "not before two seconds";
  clock->Advance(kOneTick);
  EXPECT_EQ(peer.WaitFrame(Type::kPong), BuildHeartbeat(3));
  clock->Advance(seconds(2));
  local.Tick();
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  ASSERT_TRUE(peer.WaitFrame(Type::kState, 4));
  EXPECT_EQ(peer.Count(Type::kPong), 1u) << "3, 3, 2 queue one PONG";
  EXPECT_EQ(peer.Count(Type::kPing), 0u) << "a responder never pings";
}

TEST_F(SessionLivenessTest, ClipboardTrafficAloneKeepsTheSessionAliveUntilFiveSecondsOfSilence) {
  Network::Testing::CapturedLog log;
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  // No PING ever: 20 s of items 4 s apart.
  for (std::uint32_t item = 1; item <= 5; ++item) {
    clock->Advance(seconds(4));
    ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(item, "copy")));
    ASSERT_TRUE(local.Events().WaitForReceived(item));
    local.Tick();
    ASSERT_EQ(local.SessionCount(), 1u) << "after item " << item;
  }
  clock->Advance(seconds(5));
  local.Tick();
  EXPECT_EQ(local.SessionCount(), 1u) << "five seconds after the last item";
  clock->Advance(kOneTick);
  EXPECT_TRUE(peer.WaitClosed());
  local.Tick();  // The close's last lines come after the connection's end.
  const std::string text = log.Text();
  EXPECT_TRUE(ClosedAsError(text, "PING/data activity timeout > 5s")) << text;
  EXPECT_TRUE(Contains(text, "heartbeat stopped endpoint=")) << text;
}

TEST_F(SessionLivenessTest, AHeartbeatThatArrivesMoreThanFiveSecondsAfterTheLastSignOfLifeCloses) {
  struct Case {
    nanoseconds late;
    bool closes;
  };
  for (const Case c : {Case{seconds(5), false}, Case{seconds(5) + kOneTick, true}}) {
    SCOPED_TRACE(c.late.count());
    ASSERT_TRUE(NoSessionLeft());
    Network::Testing::CapturedLog log;
    ScriptedPeer peer;
    ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
    // Handled straight on the worker: the clock stays put, so no tick closes it first.
    const auto left = OnSession([&](PeerNetwork::Impl& impl, PeerNetwork::Session& session) {
      impl.HandlePacket(session.connection, Type::kPing, BuildHeartbeat(1),
                        session.lastActivity + c.late, 0);
      return impl.Sessions().size();
    });
    EXPECT_EQ(left, c.closes ? 0u : 1u);
    if (c.closes) {
      EXPECT_TRUE(peer.WaitClosed());
      const std::string text = log.Text();
      EXPECT_TRUE(ClosedAsError(text, "heartbeat arrived after 5s deadline")) << text;
    } else {
      EXPECT_EQ(OnSession([](PeerNetwork::Impl&, PeerNetwork::Session& session) {
                  return session.pendingPongs.size();
                }),
                1u);
    }
  }
}

TEST_F(SessionLivenessTest, MalformedPingsAndPongsAreDroppedWithoutAWordAndChangeNothing) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  // The worker logs the activation after it has sent the State the peer waited for: let that
  // task end before the first capture.
  ASSERT_EQ(
      OnSession([](PeerNetwork::Impl&, PeerNetwork::Session& session) { return session.Active(); }),
      true);
  for (const std::uint32_t type : {Type::kPing, Type::kPong}) {
    for (const std::size_t size : {0u, 1u, 2u, 3u, 5u, 8u, 64u}) {
      SCOPED_TRACE(Network::FourCCText(type) + " of " + std::to_string(size) + " bytes");
      Bytes payload = BuildHeartbeat(1);  // Begins with an id a PONG would acknowledge.
      payload.resize(size);
      Network::Testing::CapturedLog log;
      const auto unchanged = OnSession([&](PeerNetwork::Impl& impl, PeerNetwork::Session& session) {
        // For the length of this task the responder plays the pinger, the one role that reads
        // a PONG.
        const bool pinger = type == Type::kPong;
        session.pinger = pinger;
        session.nextPingId = 2;  // PING 1 outstanding.
        const SteadyTime activityBefore = session.lastActivity;
        impl.HandlePacket(session.connection, type, payload, activityBefore, 0);
        if (impl.Sessions().size() != 1) return false;
        PeerNetwork::Session& after = const_cast<PeerNetwork::Session&>(impl.Sessions().front());
        const bool same = after.pendingPongs.empty() && after.answeredPingId == 0 &&
                          after.lastAcceptedPingId == 0 && after.lastActivity == activityBefore;
        after.pinger = false;
        after.nextPingId = 1;
        return same;
      });
      EXPECT_EQ(unchanged, true);
      EXPECT_FALSE(Contains(log.Text(), "[Session]")) << log.Text();
    }
  }
  // Over the wire too: the session is still there to answer.
  ASSERT_TRUE(peer.Send(Type::kPong, {0, 0, 0, 1, 0}));
  ASSERT_TRUE(peer.Send(Type::kPing, {}));
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  EXPECT_TRUE(peer.WaitFrame(Type::kState, 2));
}

TEST_F(SessionLivenessTest, TheWorkerSleepsUntilItsNextDeadlineAndATaskOrAnItemWakesItAtOnce) {
  // Nothing waits on the clock: only a wake ends the sleep.
  ASSERT_TRUE(local.WaitAsleepUntil(std::nullopt));
  EXPECT_EQ(local.OnWorker([](PeerNetwork::Impl&) { return 7; }), 7) << "a posted task";

  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  const SteadyTime start = clock->Now();
  ASSERT_TRUE(local.WaitAsleepUntil(start + seconds(5) + kOneTick));
  ASSERT_TRUE(local.Network().SendClipboard(TextItem("woken")));
  const std::optional<Bytes> item = peer.WaitFrame(Type::kClipboard);
  ASSERT_TRUE(item) << "a queued item";
  EXPECT_EQ(std::string(item->begin() + 5, item->end()), "woken");
  // The item's send is a sign of life, noted at the clock's time: let it land before the
  // clock moves.
  ASSERT_TRUE(WaitUntil([&] {
    return OnSession([&](PeerNetwork::Impl&, PeerNetwork::Session& session) {
             return session.connection->LastActivity() == start;
           }) == true;
  }));

  ASSERT_TRUE(peer.Send(Type::kPing, BuildHeartbeat(1)));
  ASSERT_TRUE(local.WaitAsleepUntil(start + seconds(2))) << "the PONG is due first";
  std::uint64_t passes = local.WorkerSleep().passes;
  clock->Advance(seconds(2) - kOneTick);
  ASSERT_TRUE(local.WaitAsleepUntil(start + seconds(2), passes + 1)) << "woken, and asleep again";
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  ASSERT_TRUE(peer.WaitFrame(Type::kState, 2));
  EXPECT_EQ(peer.Count(Type::kPong), 0u) << "not before it is due";
  clock->Advance(kOneTick);
  EXPECT_EQ(peer.WaitFrame(Type::kPong), BuildHeartbeat(1)) << "when due, with no tick forced";

  // Then the activity limit, five seconds after the PING.
  ASSERT_TRUE(local.WaitAsleepUntil(start + seconds(5) + kOneTick));
  passes = local.WorkerSleep().passes;
  clock->Advance(seconds(3));
  ASSERT_TRUE(local.WaitAsleepUntil(start + seconds(5) + kOneTick, passes + 1));
  EXPECT_FALSE(peer.Closed());
  clock->Advance(kOneTick);
  EXPECT_TRUE(peer.WaitClosed());
}

// Two peer networks on one clock: Alpha opened the session and pings; Beta answers until its
// worker is held, and from then on says nothing.
TEST(SessionLivenessPinger, ThePingerClosesAPeerThatStopsAnsweringOnTheFirstTickPastFiveSeconds) {
  const auto clock = std::make_shared<FakeClock>();
  const auto alphaBeats = std::make_shared<HeartbeatRecorder>();
  const auto betaBeats = std::make_shared<HeartbeatRecorder>();
  PeerNetworkOptions alphaOptions = WithClock(clock);
  alphaOptions.heartbeatTrace = alphaBeats->Callback(alphaBeats);
  PeerNetworkOptions betaOptions = WithClock(clock);
  betaOptions.heartbeatTrace = betaBeats->Callback(betaBeats);
  TestPeer alpha(DeviceId('a'), L"Alpha", alphaOptions);
  TestPeer beta(DeviceId('b'), L"Beta", betaOptions);
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(alpha.ConnectTo(beta));
  ASSERT_TRUE(alpha.WaitConnectedTo(beta));
  ASSERT_TRUE(beta.WaitConnectedTo(alpha));

  // The first PING goes on the first tick after activation; its PONG two seconds after it came.
  ASSERT_TRUE(betaBeats->WaitFor(Type::kPing, false, 1));
  // Alpha sleeps until its next PING, and only the clock's move wakes it.
  EXPECT_TRUE(alpha.WaitAsleepUntil(clock->Now() + seconds(2)));
  clock->Advance(seconds(2));
  ASSERT_TRUE(alphaBeats->WaitFor(Type::kPing, true, 2));
  ASSERT_TRUE(alphaBeats->WaitFor(Type::kPong, false, 1));
  // A sent one is traced by the sender's outbox once written, which may come after its arrival.
  ASSERT_TRUE(betaBeats->WaitFor(Type::kPong, true, 1));
  EXPECT_FALSE(alphaBeats->Saw(Type::kPong, true, 1)) << "the pinger never answers";

  Network::Testing::CapturedLog log;
  WorkerHold silent(*beta.Impl());
  ASSERT_TRUE(silent.WaitHeld());
  clock->Advance(seconds(5));  // Five seconds after the PONG arrived.
  alpha.Tick();
  EXPECT_EQ(alpha.SessionCount(), 1u);
  EXPECT_TRUE(alphaBeats->WaitFor(Type::kPing, true, 3)) << "still pinging";
  clock->Advance(kOneTick);
  EXPECT_TRUE(WaitUntil([&] { return alpha.SessionCount() == 0; }));
  silent.Release();
  const std::string text = log.Text();
  EXPECT_TRUE(ClosedAsError(text, "PONG/data activity timeout > 5s")) << text;
}

}  // namespace
}  // namespace Quillbay::Components::Testing
