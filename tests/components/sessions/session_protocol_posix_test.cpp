// The session protocol against peers that say exactly what the test scripts, over real TLS on
// loopback: every packet out of its phase, malformed payloads, the pairing answers in either
// order, the state handshake, sequence order at the 32-bit wrap, a full task queue, and a
// bounded fuzz of random packet sequences. Host build only.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>

#include "components/files/protocol/file_transfer_packet.h"
#include "network/base/byte_order.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/process_entries_posix.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;
using Pairing = PeerRecorder::Pairing;

const std::string kScriptedId = DeviceId('7');

Bytes HelloWith(std::size_t idBytes, std::size_t nameBytes, std::uint8_t version = 1) {
  // Sized at once: GCC 12's optimiser misreads inserts after a five-byte list (array-bounds).
  Bytes payload(5 + idBytes + nameBytes, 'n');
  payload[0] = version;
  payload[1] = static_cast<std::uint8_t>(idBytes >> 8);
  payload[2] = static_cast<std::uint8_t>(idBytes);
  payload[3] = static_cast<std::uint8_t>(nameBytes >> 8);
  payload[4] = static_cast<std::uint8_t>(nameBytes);
  std::fill_n(payload.begin() + 5, idBytes, 'i');
  return payload;
}

PeerNetworkOptions StillClock() {
  PeerNetworkOptions options;
  auto clock = std::make_shared<FakeClock>();
  UseClock(options, clock);
  return options;
}

class SessionProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(local.Start()); }

  // How far a scripted peer goes before the packet under test.
  using Phase = ScriptedPeer::Phase;

  ::testing::AssertionResult Reach(ScriptedPeer& peer, Phase phase,
                                   const std::string& id = kScriptedId) {
    return peer.Reach(local.Port(), phase, id);
  }

  // The clock stands still: a scripted peer sends no heartbeat, and none of these tests is
  // about the deadlines, which a slow run must not meet.
  TestPeer local{DeviceId('5'), L"Local", StillClock()};
};

TEST_F(SessionProtocolTest, PacketsOutOfPhaseOrMalformedCloseTheSessionWithTheirReason) {
  struct Case {
    const char* why;
    Phase phase;
    std::uint32_t type;
    Bytes payload;
    std::string reason;
    bool pairRejectFirst;  // A "PAIR" [1, 0] comes before the close.
  };
  const std::string beforeHello = "invalid packet before Device Hello";
  const std::string invalidHello = "invalid Device Hello";
  const std::string invalidAnswer = "pairing rejected: invalid pairing response";
  const Bytes ownIdHello = BuildHello(local.Id(), "Impostor");
  Bytes badUtf8Hello = BuildHello(kScriptedId, "ab");
  badUtf8Hello.back() = 0xC0;
  Bytes trailingHello = BuildHello(kScriptedId, "Scripted");
  trailingHello.push_back('x');
  const Case cases[] = {
      {"PAIR before Hello", Phase::kBeforeHello, Type::kPairing, {1, 1}, beforeHello, false},
      {"RQST before Hello", Phase::kBeforeHello, Type::kRequestState, {}, beforeHello, false},
      {"STAT before Hello", Phase::kBeforeHello, Type::kState, BuildState(1, 1), beforeHello,
       false},
      {"CLIP before Hello", Phase::kBeforeHello, Type::kClipboard, ClipPayload(1, 1, "x"),
       beforeHello, false},
      {"CSYN before Hello", Phase::kBeforeHello, Type::kSyncRequest, {1}, beforeHello, false},
      {"DISC before Hello", Phase::kBeforeHello, Type::kDisconnect, {1, 1}, beforeHello, false},
      {"PING before Hello", Phase::kBeforeHello, Type::kPing, {0, 0, 0, 1}, beforeHello, false},
      {"PONG before Hello", Phase::kBeforeHello, Type::kPong, {0, 0, 0, 1}, beforeHello, false},
      {"file control before Hello",
       Phase::kBeforeHello,
       Network::FourCC("FOFR"),
       {2},
       beforeHello,
       false},
      {"unknown type before Hello",
       Phase::kBeforeHello,
       Network::FourCC("ZZZZ"),
       {},
       beforeHello,
       false},
      {"SETT at once",
       Phase::kBeforeHello,
       Type::kLegacySettings,
       {},
       SessionText::kLegacySettings,
       false},
      {"Hello of version 2", Phase::kBeforeHello, Type::kHello, HelloWith(4, 4, 2), invalidHello,
       false},
      {"Hello without an id", Phase::kBeforeHello, Type::kHello, HelloWith(0, 4), invalidHello,
       false},
      {"Hello with a 257-byte id", Phase::kBeforeHello, Type::kHello, HelloWith(257, 4),
       invalidHello, false},
      {"Hello with a 1025-byte name", Phase::kBeforeHello, Type::kHello, HelloWith(4, 1025),
       invalidHello, false},
      {"Hello with a byte after the name", Phase::kBeforeHello, Type::kHello, trailingHello,
       invalidHello, false},
      {"Hello cut short", Phase::kBeforeHello, Type::kHello, {1, 0}, invalidHello, false},
      {"Hello whose name is not UTF-8", Phase::kBeforeHello, Type::kHello, badUtf8Hello,
       invalidHello, false},
      {"Hello with our own id", Phase::kBeforeHello, Type::kHello, ownIdHello, invalidHello, false},
      {"PAIR [1, 2]", Phase::kPairing, Type::kPairing, {1, 2}, invalidAnswer, true},
      {"PAIR [2, 1]", Phase::kPairing, Type::kPairing, {2, 1}, invalidAnswer, true},
      {"PAIR [1]", Phase::kPairing, Type::kPairing, {1}, invalidAnswer, true},
      {"RQST while pairing",
       Phase::kPairing,
       Type::kRequestState,
       {},
       "pairing rejected: invalid packet before pairing",
       true},
      {"SETT while pairing",
       Phase::kPairing,
       Type::kLegacySettings,
       {1},
       SessionText::kLegacySettings,
       false},
      {"RQST with a byte",
       Phase::kPaired,
       Type::kRequestState,
       {0},
       SessionText::kInvalidRequestState,
       false},
      {"STAT of kind 6",
       Phase::kPaired,
       Type::kState,
       {1, 0, 0, 0, 0, 6},
       SessionText::kInvalidState,
       false},
      {"STAT of 5 bytes",
       Phase::kActive,
       Type::kState,
       {1, 0, 0, 0, 0},
       SessionText::kInvalidState,
       false},
      {"SETT when active",
       Phase::kActive,
       Type::kLegacySettings,
       {},
       SessionText::kLegacySettings,
       false},
  };
  // While pairing, the local user has not answered yet (a peer that is not trusted); the later
  // phases need a peer that pairs.
  const std::string untrusted = DeviceId('3');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const bool pairing = c.phase == Phase::kPairing;
    local.Events().SetPairing(pairing ? Pairing::kHold : Pairing::kAccept);
    const std::size_t asked = local.Events().Questions().size();
    Network::Testing::CapturedLog log;
    ScriptedPeer peer;
    ASSERT_TRUE(Reach(peer, c.phase, pairing ? untrusted : kScriptedId));
    if (pairing) {
      ASSERT_TRUE(local.Events().WaitForQuestions(asked + 1));
    }
    if (c.phase == Phase::kPaired) {
      // The peer is paired once it has the local answer; the local side lifts its limits on
      // frame sizes only after sending it, and an oversized packet before that is refused
      // for its size instead.
      ASSERT_TRUE(WaitUntil([&] {
        return local
            .OnWorker([](PeerNetwork::Impl& impl) {
              return !impl.Sessions().empty() &&
                     impl.Sessions().back().phase == SessionPhase::kPaired;
            })
            .value_or(false);
      }));
    }
    const std::size_t answersBefore = peer.Count(Type::kPairing);
    const int withdrawn = local.Events().Withdrawals();
    ASSERT_TRUE(peer.Send(c.type, c.payload));
    ASSERT_TRUE(peer.WaitClosed());
    if (pairing) {
      EXPECT_TRUE(WaitUntil([&] { return local.Events().Withdrawals() == withdrawn + 1; }))
          << "the closed session's question is withdrawn";
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find(" reason=" + c.reason + "\r\n"), std::string::npos) << text;
    if (c.pairRejectFirst) {
      EXPECT_EQ(peer.WaitFrame(Type::kPairing, answersBefore + 1), BuildPairingAnswer(false));
    } else {
      EXPECT_EQ(peer.Count(Type::kPairing), answersBefore) << "no answer on the way out";
    }
  }
  EXPECT_EQ(local.SessionCount(), 0u);
}

TEST_F(SessionProtocolTest, SoftErrorsOfAnActiveSessionAreLoggedAndTheSessionStays) {
  struct Case {
    const char* why;
    std::uint32_t type;
    Bytes payload;
    std::string logged;  // Empty: dropped without a line.
  };
  const Case cases[] = {
      {"CSYN [1, 0]",
       Type::kSyncRequest,
       {1, 0},
       "ignored invalid Clipboard Sync Request payloadBytes=2"},
      {"DISC [1]", Type::kDisconnect, {1}, "ignored invalid DISC"},
      {"CLIP of kind 0", Type::kClipboard, ClipPayload(9, 0, "x"), "invalid Clipboard packet"},
      {"CLIP text with a NUL", Type::kClipboard, ClipPayload(9, 1, std::string("a\0b", 3)),
       "invalid Clipboard packet"},
      {"PING of 3 bytes", Type::kPing, {0, 0, 1}, ""},
      {"PAIR after pairing", Type::kPairing, {1, 0}, ""},
      {"DHLO after pairing", Type::kHello, BuildHello(kScriptedId, "Again"), ""},
  };
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  std::size_t states = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Network::Testing::CapturedLog log;
    ASSERT_TRUE(peer.Send(c.type, c.payload));
    // A repeated Request State is answered again: the session is still there.
    ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
    ASSERT_TRUE(peer.WaitFrame(Type::kState, ++states));
    const std::string text = log.Text();
    if (!c.logged.empty()) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("disconnect begin"), std::string::npos) << text;
  }
  EXPECT_TRUE(local.Events().Received().empty());
}

TEST_F(SessionProtocolTest, ALocalRefusalAnswersPairRejectAndAPeerRefusalClosesWithoutAnAnswer) {
  local.Events().SetPairing(Pairing::kRefuse);
  {
    Network::Testing::CapturedLog log;
    ScriptedPeer peer;
    ASSERT_TRUE(Reach(peer, Phase::kPairing));
    EXPECT_EQ(peer.WaitFrame(Type::kPairing), BuildPairingAnswer(false));
    ASSERT_TRUE(peer.WaitClosed());
    EXPECT_NE(log.Text().find("reason=pairing rejected: rejected locally"), std::string::npos);
  }
  local.Events().SetPairing(Pairing::kHold);
  {
    Network::Testing::CapturedLog log;
    ScriptedPeer peer;
    ASSERT_TRUE(Reach(peer, Phase::kPairing));
    ASSERT_TRUE(local.Events().WaitForQuestions(2));
    ASSERT_TRUE(peer.Send(Type::kPairing, BuildPairingAnswer(false)));
    ASSERT_TRUE(peer.WaitClosed());
    EXPECT_TRUE(WaitUntil([&] { return local.Events().Withdrawals() == 1; }))
        << "the question goes with its session";
    EXPECT_EQ(peer.Count(Type::kPairing), 0u);
    EXPECT_NE(log.Text().find("reason=pairing rejected: rejected by peer"), std::string::npos);
  }
}

// Connections that each say Hello and close at once: every question they cause leaves with
// its session, no thread is left waiting for any of them, and once the user answers the one on
// the screen, the next question asked is that of a later, real peer.
TEST_F(SessionProtocolTest, HellosThatCloseAtOnceLeaveNoQuestionsAndNoThreadsBehind) {
  constexpr int kConnections = 300;
  local.Events().SetPairing(Pairing::kHold);
  const auto stranger = [](int n) {
    std::string id = std::to_string(100000 + n);
    return "quillbay-clipboard-" + std::string(32 - id.size(), 'a') + id;
  };
  ScriptedPeer first;
  ASSERT_TRUE(Reach(first, Phase::kPairing, stranger(0)));
  ASSERT_TRUE(local.Events().WaitForQuestions(1));
  const std::size_t threads = Quillbay::Testing::ThreadCount();

  // Three at a time, as a flood would come, within the server's limit of four handshakes from
  // one address; each connection's TLS handshake is most of its cost.
  constexpr int kAtOnce = 3;
  std::vector<std::future<int>> failed;
  for (int lane = 0; lane < kAtOnce; ++lane) {
    failed.push_back(std::async(std::launch::async, [&, lane] {
      int failures = 0;
      for (int n = 1 + lane; n < kConnections; n += kAtOnce) {
        ScriptedPeer peer;
        failures += Reach(peer, Phase::kPairing, stranger(n)) ? 0 : 1;
      }
      return failures;
    }));
  }
  for (std::future<int>& lane : failed) EXPECT_EQ(lane.get(), 0);
  ASSERT_TRUE(WaitUntil([&] { return local.SessionCount() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return Quillbay::Testing::ThreadCount() <= threads; }))
      << Quillbay::Testing::ThreadCount() << " threads, " << threads << " before";

  local.Events().Answer(false);
  ASSERT_TRUE(first.WaitClosed());
  ScriptedPeer later;
  ASSERT_TRUE(Reach(later, Phase::kBeforeHello));
  ASSERT_TRUE(later.SendHello(stranger(kConnections), "Later"));
  ASSERT_TRUE(local.Events().WaitForQuestions(2));
  const std::vector<PeerRecorder::Question> asked = local.Events().Questions();
  ASSERT_EQ(asked.size(), 2u) << "nothing asked for the sessions that are gone";
  EXPECT_EQ(asked[1].peerName, L"Later") << "the next question is the live peer's";
  EXPECT_EQ(local.Events().Withdrawals(), 0) << "their questions never reached the screen";
}

// Regression: an accepted connection was taken, before its Hello, for the device that discovery
// listed at its address; a second connection from that address collided with the first in the
// duplicate rule, and one of them was closed without a word.
TEST_F(SessionProtocolTest, ConnectionsFromOneAddressNeverCloseOneAnotherBeforeTheirHellos) {
  Network::BonjourDiscoveryDevice listed;
  listed.id = DeviceId('8');
  listed.name = "Listed";
  listed.endpoint.address = "::1";  // Where every scripted peer connects from.
  listed.endpoint.port = 1;
  listed.reachable = true;
  local.Discover({listed});
  ASSERT_TRUE(WaitUntil([&] { return local.Listed(DeviceId('8')).has_value(); }));
  Network::Testing::CapturedLog log;
  ScriptedPeer first, second;
  ASSERT_TRUE(Reach(first, Phase::kBeforeHello));
  ASSERT_TRUE(Reach(second, Phase::kBeforeHello));
  EXPECT_EQ(local.SessionCount(), 2u);
  EXPECT_FALSE(first.Closed() || second.Closed());
  // Once their Hellos say they are one device with one key, the tie-break keeps one, and says
  // which it closed.
  ASSERT_TRUE(first.SendHello(kScriptedId));
  ASSERT_TRUE(second.SendHello(kScriptedId));
  ASSERT_TRUE(WaitUntil([&] { return first.Closed() || second.Closed(); }));
  EXPECT_FALSE(first.Closed() && second.Closed());
  EXPECT_NE(log.Text().find("reason=duplicate simultaneous connection"), std::string::npos);
}

TEST_F(SessionProtocolTest, ThePeersAcceptBeforeTheLocalAnswerIsKeptUntilTheUserSaysYes) {
  local.Events().SetPairing(Pairing::kHold);
  Network::Testing::CapturedLog log;
  ScriptedPeer peer;
  ASSERT_TRUE(Reach(peer, Phase::kPairing));
  ASSERT_TRUE(peer.Send(Type::kPairing, BuildPairingAnswer(true)));
  ASSERT_TRUE(local.Events().WaitForQuestions(1));
  ASSERT_TRUE(WaitUntil([&] {
    return local.OnWorker([](PeerNetwork::Impl& impl) {
      return impl.Sessions().size() == 1 && impl.Sessions()[0].remoteAccepted;
    }) == true;
  }));
  EXPECT_EQ(peer.Count(Type::kPairing), 0u) << "nothing before the user answers";

  local.Events().Answer(true);
  EXPECT_EQ(peer.WaitFrame(Type::kPairing), BuildPairingAnswer(true));
  // The local side is the responder: it waits for Request State, then states its own.
  ASSERT_TRUE(peer.Send(Type::kRequestState, {}));
  EXPECT_EQ(peer.WaitFrame(Type::kState), BuildState(0, 0)) << "no item known yet";
  ASSERT_TRUE(WaitUntil([&] { return local.ConnectedCount() == 1; }));
  const std::string text = log.Text();
  const std::size_t remote = text.find("remote pairing accepted device=" + kScriptedId);
  const std::size_t localYes = text.find("local pairing accepted device=" + kScriptedId);
  const std::size_t completed = text.find("mutual pairing completed device=" + kScriptedId);
  ASSERT_NE(remote, std::string::npos) << text;
  EXPECT_LT(remote, localYes) << text;
  EXPECT_LT(localYes, completed) << text;
  EXPECT_EQ(text.find("Request State sent"), std::string::npos) << "only an initiator asks";
}

TEST_F(SessionProtocolTest, AResponderAdoptsANewerStateAndCountsOnFromIt) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  ASSERT_TRUE(peer.Send(Type::kState, BuildState(41, 1)));
  ASSERT_TRUE(WaitUntil([&] {
    return local.OnWorker([](PeerNetwork::Impl& impl) { return impl.Newest().Sequence(); }) == 41u;
  }));
  ASSERT_TRUE(local.Network().SendClipboard(TextItem("next")));
  const std::optional<Bytes> item = peer.WaitFrame(Type::kClipboard);
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, ClipPayload(42, 1, "next"));
}

TEST_F(SessionProtocolTest, ClipboardSequencesCountAcrossTheWrapAndHalfwayAroundIsOlder) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.PairAndActivate(local.Port(), kScriptedId));
  Network::Testing::CapturedLog log;
  const std::uint32_t sent[] = {0xFFFFFFFF, 0, 0, 0x80000000, 0x7FFFFFFF};
  std::uint32_t pingId = 0;
  for (const std::uint32_t sequence : sent) {
    ASSERT_TRUE(peer.Send(Type::kClipboard, ClipPayload(sequence, 1, "s")));
    // Items that wait together fold into the newest: each is taken before the next is sent,
    // which the PING behind it tells.
    ASSERT_TRUE(peer.Send(Type::kPing, BuildHeartbeat(++pingId)));
    ASSERT_TRUE(WaitUntil([&] {
      return local.OnWorker([](PeerNetwork::Impl& impl) {
        return impl.Sessions().empty() ? 0u : impl.Sessions().front().lastAcceptedPingId;
      }) == pingId;
    }));
  }
  ASSERT_TRUE(local.Events().WaitForReceived(3));
  ASSERT_TRUE(local.OnWorker([](PeerNetwork::Impl&) { return true; }));
  std::vector<std::uint32_t> accepted;
  for (const auto& payload : local.Events().Received()) accepted.push_back(payload.sequence);
  EXPECT_EQ(accepted, (std::vector<std::uint32_t>{0xFFFFFFFF, 0, 0x7FFFFFFF}))
      << "the first is taken whatever its number, since none was known";
  // The first item discarded is named with its format and its peer; the second, within the
  // same minute, only adds to the count of that minute.
  const std::string text = log.Text();
  EXPECT_NE(text.find("clipboard duplicate/older discarded sequence=0 current=0 format=TEXT "
                      "from=Scripted\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("sequence=2147483648 current=0"), std::string::npos) << text;
}

// Regression: a connection accepted while the task queue was full got neither a session nor
// a deadline, and stayed open until the peer gave up.
TEST_F(SessionProtocolTest, AConnectionWhoseRegistrationFindsTheQueueFullIsClosed) {
  const std::shared_ptr<PeerNetwork::Impl> impl = local.Impl();
  std::promise<void> entered, release;
  ASSERT_TRUE(impl->Post(
      [&entered, held = release.get_future().share()] {
        entered.set_value();
        held.wait();
      },
      true));
  entered.get_future().wait();  // Out of the queue: it does not count among the waiting.
  for (std::size_t i = 0; i < PeerNetwork::Impl::kMaxQueuedTasks; ++i) {
    ASSERT_TRUE(impl->Post([] {}, false)) << i;
  }

  Network::Testing::CapturedLog log;
  ScriptedPeer refused;
  refused.Connect(local.Port());
  EXPECT_TRUE(refused.WaitClosed()) << "closed while the worker is still busy";
  release.set_value();
  EXPECT_NE(log.Text().find("task queue full: dropped TLS session endpoint="), std::string::npos);

  ScriptedPeer later;
  EXPECT_TRUE(later.PairAndActivate(local.Port(), kScriptedId));
}

// Regression: a connection that closed before its registration read as an all-zero key, which
// would have been saved as the peer's identity and handed to the file channel's check.
TEST_F(SessionProtocolTest, AConnectionWithoutAPeerKeyGetsNoSession) {
  Network::Testing::CapturedLog log;
  const auto sessions = local.OnWorker([](PeerNetwork::Impl& impl) {
    auto never = std::make_shared<Network::TcpConnection>(nullptr);
    PeerDevice device;
    device.id = DeviceId('8');
    impl.RegisterSession(never, false, device);
    return impl.Sessions().size();
  });
  EXPECT_EQ(sessions, 0u);
  EXPECT_NE(log.Text().find("TLS session refused endpoint=[]:0 reason=no peer key"),
            std::string::npos);
}

// Random packet sequences from scripted peers, from every phase: nothing crashes or trips a
// sanitizer, every such session ends with its connection, and a well-behaved peer still gets
// through afterwards. Seeded and bounded: a few dozen connections.
TEST_F(SessionProtocolTest, FuzzedPacketSequencesLeaveTheNetworkWorking) {
  std::mt19937 random(20240612);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::uint32_t types[] = {Type::kHello,
                                 Type::kPairing,
                                 Type::kRequestState,
                                 Type::kState,
                                 Type::kClipboard,
                                 Type::kSyncRequest,
                                 Type::kDisconnect,
                                 Type::kPing,
                                 Type::kPong,
                                 Type::kLegacySettings,
                                 Network::FourCC("FOFR"),
                                 Network::FourCC("FDAT"),
                                 Network::FourCC("ZZZZ")};
  const auto plausible = [&](std::uint32_t type) -> Bytes {
    switch (type) {
      case Type::kHello:
        return BuildHello(below(4) == 0 ? local.Id() : DeviceId("6789"[below(4)]), "Fuzz");
      case Type::kPairing:
        return {1, static_cast<std::uint8_t>(below(3))};
      case Type::kState:
        return BuildState(static_cast<std::uint32_t>(random()),
                          static_cast<std::uint8_t>(below(6)));
      case Type::kClipboard:
        return ClipPayload(static_cast<std::uint32_t>(random()), 1, "fuzz");
      case Type::kSyncRequest:
        return {1};
      case Type::kDisconnect:
        return {1, 1};
      default:
        return {0, 0, 0, static_cast<std::uint8_t>(below(256))};
    }
  };
  constexpr int kConnections = 40;
  for (int round = 0; round < kConnections; ++round) {
    ScriptedPeer peer;
    if (below(4) == 0) {
      // The earlier rounds' sessions are gone first, so that this one is no duplicate.
      ASSERT_TRUE(WaitUntil([&] { return local.SessionCount() == 0; }));
      ASSERT_TRUE(peer.PairAndActivate(local.Port(), DeviceId('6')));
    } else {
      ASSERT_TRUE(peer.Connect(local.Port()));
    }
    const std::size_t packets = 1 + below(10);
    for (std::size_t i = 0; i < packets && !peer.Closed(); ++i) {
      const std::uint32_t type = types[below(std::size(types))];
      Bytes payload = plausible(type);
      if (below(2) == 0) {
        payload.resize(below(48));
        for (std::uint8_t& byte : payload) byte = static_cast<std::uint8_t>(random());
      }
      peer.Send(type, payload);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return local.SessionCount() == 0; }));
  local.Events().SetPairing(Pairing::kAccept);
  ScriptedPeer clean;
  ASSERT_TRUE(clean.PairAndActivate(local.Port(), DeviceId('e')));
  ASSERT_TRUE(clean.Send(Type::kClipboard, ClipPayload(local.OnWorker([](PeerNetwork::Impl& impl) {
                                                              return impl.Newest().Sequence();
                                                            }).value_or(0) +
                                                           1,
                                                       1, "after the fuzz")));
  ASSERT_TRUE(WaitUntil([&] {
    const auto received = local.Events().Received();
    return !received.empty() && TextOf(received.back()) == "after the fuzz";
  }));
}

}  // namespace
}  // namespace Quillbay::Components::Testing
