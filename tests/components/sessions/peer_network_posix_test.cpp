// Two, three and more peer networks in one process, over real TLS on loopback, each with a
// folder and a device id of its own (the process has one TLS identity, so their keys are
// equal). The test plays discovery. Host build only: a TLS server cannot run under Wine.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "components/stores/device_key.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/read_file.h"

namespace Quillbay::Components::Testing {
namespace {

using Pairing = PeerRecorder::Pairing;
using Quillbay::Testing::ReadWholeFile;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Connects `from` to `to` (both accepting pairings) and waits until each lists the other as
// connected.
::testing::AssertionResult Join(TestPeer& from, TestPeer& to) {
  if (!from.ConnectTo(to)) return ::testing::AssertionFailure() << "connect refused";
  if (!from.WaitConnectedTo(to) || !to.WaitConnectedTo(from)) {
    return ::testing::AssertionFailure() << "no active session";
  }
  return ::testing::AssertionSuccess();
}

TEST(PeerNetworkLive, AStartThatCannotListenReportsTheServerUnavailableThenStopped) {
  Network::Testing::UseTestTlsIdentity();
  const Network::Testing::Listener taken(1, true);
  ASSERT_NE(taken.Port(), 0);

  Quillbay::Testing::TempFolder folder;
  PeerNetworkOptions options;
  options.localDeviceId = [] { return DeviceId('a'); };
  PeerNetwork network(Utf8ToWide((folder / "connections.conf").string()), taken.Port(), false,
                      options);
  auto recorder = std::make_shared<PeerRecorder>();
  PeerNetwork::Listener listener;
  listener.stateChanged = recorder->StateCallback(recorder);
  EXPECT_FALSE(network.Start(std::move(listener)));
  const auto states = recorder->States();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].state, ConnectionState::kFailed);
  EXPECT_EQ(states[0].text, L"TCP server unavailable");
  EXPECT_EQ(states[1].state, ConnectionState::kStopped);
  EXPECT_EQ(network.ImplForTesting(), nullptr);
}

TEST(PeerNetworkLive, FirstPairingShowsOneCodeOnBothSidesThenTextCrossesBothWays) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());

  ASSERT_TRUE(alpha.ConnectTo(beta));
  ASSERT_TRUE(alpha.Events().WaitForQuestions(1));
  ASSERT_TRUE(beta.Events().WaitForQuestions(1));
  const PeerRecorder::Question askedAlpha = alpha.Events().Questions()[0];
  const PeerRecorder::Question askedBeta = beta.Events().Questions()[0];
  EXPECT_EQ(askedAlpha.peerName, L"Beta");
  EXPECT_EQ(askedBeta.peerName, L"Alpha");
  EXPECT_EQ(askedAlpha.code, askedBeta.code);
  EXPECT_EQ(askedAlpha.code.size(), 7u);
  EXPECT_EQ(askedAlpha.code[3], L' ');
  EXPECT_FALSE(askedAlpha.identityChanged);
  ASSERT_TRUE(alpha.WaitConnectedTo(beta));
  ASSERT_TRUE(beta.WaitConnectedTo(alpha));
  EXPECT_EQ(alpha.Events().NewPairings(), 1);
  EXPECT_EQ(beta.Events().NewPairings(), 1);

  ASSERT_TRUE(alpha.Network().SendClipboard(TextItem("from alpha")));
  ASSERT_TRUE(beta.Events().WaitForReceived(1));
  ASSERT_TRUE(beta.Network().SendClipboard(TextItem("from beta")));
  ASSERT_TRUE(alpha.Events().WaitForReceived(1));
  const ClipboardPacket::Payload atBeta = beta.Events().Received()[0];
  const ClipboardPacket::Payload atAlpha = alpha.Events().Received()[0];
  EXPECT_EQ(TextOf(atBeta), "from alpha");
  EXPECT_EQ(atBeta.sequence, 1u);
  EXPECT_EQ(atBeta.sourceSession, beta.Listed(alpha.Id())->session);
  EXPECT_EQ(TextOf(atAlpha), "from beta");
  EXPECT_EQ(atAlpha.sequence, 2u) << "Beta counts on from the item it accepted";
  EXPECT_EQ(beta.Network().LastPeerName(), L"Alpha");

  // The initiator went through "Discovering" with a connect pending, then connected.
  const std::vector<PeerRecorder::StateReport> states = alpha.Events().States();
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0].state, ConnectionState::kDiscovering);
  EXPECT_EQ(states[1].state, ConnectionState::kConnecting);
  EXPECT_EQ(states[1].text, L"Discovering");
  EXPECT_EQ(states[2].state, ConnectionState::kConnected);
  EXPECT_EQ(states[2].text, L"Connected to 1 devices");
  // Both remember the other; the initiator also remembers the name for reconnection.
  EXPECT_TRUE(Contains(ReadWholeFile(alpha.PairingsFile()), "\"" + beta.Id() + "\" \"Beta\""));
  EXPECT_TRUE(Contains(ReadWholeFile(beta.PairingsFile()), "\"" + alpha.Id() + "\" \"Alpha\""));
  EXPECT_EQ(ReadWholeFile(alpha.SettingsFile()), "QuillbayConnections 1\npaused=0\n\"Beta\"\n");
}

TEST(PeerNetworkLive, TrustedPeersReconnectWithoutAskingAndAChangedKeyAsksAgain) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Join(alpha, beta));
  ASSERT_EQ(alpha.Events().Questions().size(), 1u);

  // The user's disconnect: Beta is told, and pauses its automatic connection.
  alpha.Network().Disconnect(L"Beta");
  ASSERT_TRUE(WaitUntil([&] { return alpha.ConnectedCount() == 0 && beta.ConnectedCount() == 0; }));
  EXPECT_TRUE(WaitUntil([&] {
    return ReadWholeFile(beta.SettingsFile()) == "QuillbayConnections 1\npaused=1\n";
  })) << ReadWholeFile(beta.SettingsFile());
  EXPECT_EQ(ReadWholeFile(alpha.SettingsFile()), "QuillbayConnections 1\npaused=0\n")
      << "the user's disconnect forgets the name";

  {
    Network::Testing::CapturedLog log;
    ASSERT_TRUE(Join(alpha, beta));
    const std::string text = log.Text();
    EXPECT_EQ(Occurrences(text, "trusted peer recognized device="), 2u) << text;
  }
  EXPECT_EQ(alpha.Events().Questions().size(), 1u);
  EXPECT_EQ(beta.Events().Questions().size(), 1u);
  EXPECT_EQ(alpha.Events().NewPairings(), 1) << "a trusted peer is no new pairing";

  // Beta now holds another key for Alpha's id: Beta asks again, Alpha does not.
  alpha.Stop();
  beta.Stop();
  DeviceKey other{};
  other.fill(0x5A);
  {
    std::ofstream pairings(beta.PairingsFile(), std::ios::binary | std::ios::trunc);
    pairings << "\"" << alpha.Id() << "\" \"Alpha\" " << KeyToHex(other) << "\n";
  }
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Join(alpha, beta));
  ASSERT_EQ(beta.Events().Questions().size(), 2u);
  EXPECT_TRUE(beta.Events().Questions()[1].identityChanged);
  EXPECT_EQ(alpha.Events().Questions().size(), 1u);
}

TEST(PeerNetworkLive, ARefusalClosesBothSidesEachWithItsReason) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  beta.Events().SetPairing(Pairing::kRefuse);
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(alpha.ConnectTo(beta));
  // Each side has its session once Beta is asked; both close it.
  ASSERT_TRUE(beta.Events().WaitForQuestions(1));
  ASSERT_TRUE(WaitUntil([&] { return alpha.SessionCount() == 0 && beta.SessionCount() == 0; }));
  const std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, "reason=pairing rejected: rejected locally"), 1u) << text;
  EXPECT_EQ(Occurrences(text, "reason=pairing rejected: rejected by peer"), 1u) << text;
  EXPECT_EQ(ReadWholeFile(beta.PairingsFile()), "") << "nothing is remembered";
}

// A "no" is respected: the side that was refused no longer connects by itself, so the other
// user is not asked again and again (the fault: every 5 s), until its own user connects by
// hand. Alpha's clock runs a minute meanwhile; an automatic connect would show as a connecting
// state, reported on the worker within the tick that starts it.
TEST(PeerNetworkLive, ARefusedPairingIsNotRetriedByItselfButAConnectByHandAsksAgain) {
  auto clock = std::make_shared<FakeClock>();
  PeerNetworkOptions options;
  UseClock(options, clock);
  TestPeer alpha(DeviceId('a'), L"Alpha", options);
  TestPeer beta(DeviceId('b'), L"Beta");
  beta.Events().SetPairing(Pairing::kRefuse);
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(alpha.ConnectTo(beta));
  ASSERT_TRUE(beta.Events().WaitForQuestions(1));
  ASSERT_TRUE(WaitUntil([&] { return alpha.SessionCount() == 0 && beta.SessionCount() == 0; }));
  EXPECT_EQ(ReadWholeFile(alpha.SettingsFile()), "QuillbayConnections 1\npaused=0\n")
      << "Beta is off Alpha's list";

  const auto connects = [&] {
    std::size_t count = 0;
    for (const auto& report : alpha.Events().States()) {
      count += report.state == ConnectionState::kConnecting ? 1 : 0;
    }
    return count;
  };
  const std::size_t before = connects();
  for (int second = 0; second < 60; ++second) {
    clock->Advance(std::chrono::seconds(1));
    alpha.Tick();
  }
  EXPECT_EQ(connects(), before) << "no automatic connect within a minute";
  EXPECT_EQ(beta.Events().Questions().size(), 1u);

  ASSERT_TRUE(alpha.ConnectTo(beta));
  EXPECT_TRUE(beta.Events().WaitForQuestions(2)) << "the user's own connect asks again";
}

TEST(PeerNetworkLive, AnItemIsRelayedToTheThirdPeerWithItsSequenceAndNeverBackToItsSender) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer hub(DeviceId('b'), L"Hub");
  TestPeer gamma(DeviceId('c'), L"Gamma");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(hub.Start());
  ASSERT_TRUE(gamma.Start());
  ASSERT_TRUE(Join(alpha, hub));
  ASSERT_TRUE(Join(gamma, hub));

  ASSERT_TRUE(alpha.Network().SendClipboard(TextItem("one")));
  ASSERT_TRUE(gamma.Events().WaitForReceived(1));
  ASSERT_TRUE(gamma.Network().SendClipboard(TextItem("two")));
  ASSERT_TRUE(alpha.Events().WaitForReceived(1));
  ASSERT_TRUE(hub.Events().WaitForReceived(2));

  // The hub relays in order on each connection: had "one" gone back to Alpha, it would have
  // come before "two".
  const auto atAlpha = alpha.Events().Received();
  ASSERT_EQ(atAlpha.size(), 1u);
  EXPECT_EQ(TextOf(atAlpha[0]), "two");
  EXPECT_EQ(atAlpha[0].sequence, 2u);
  const auto atGamma = gamma.Events().Received();
  ASSERT_EQ(atGamma.size(), 1u);
  EXPECT_EQ(TextOf(atGamma[0]), "one");
  EXPECT_EQ(atGamma[0].sequence, 1u) << "relayed with the sequence it arrived with";
  EXPECT_EQ(atGamma[0].sourceSession, gamma.Listed(hub.Id())->session);
  const auto atHub = hub.Events().Received();
  EXPECT_EQ(TextOf(atHub[0]), "one");
  EXPECT_EQ(TextOf(atHub[1]), "two");

  // Files that Alpha offered went on the hub's clipboard after Gamma's text: the balloon must
  // name Alpha. A session that is not connected changes nothing.
  EXPECT_EQ(hub.Network().LastPeerName(), L"Gamma");
  hub.Network().RecordFilesSender(hub.Listed(alpha.Id())->session);
  EXPECT_EQ(hub.Network().LastPeerName(), L"Alpha");
  hub.Network().RecordFilesSender(hub.Listed(gamma.Id())->session + 1000);
  EXPECT_EQ(hub.Network().LastPeerName(), L"Alpha");
}

// Regression: a responder used to ignore every State. After its restart it knew no sequence,
// so its copies counted from 1 again and the initiator, whose sequence was newer, discarded
// them all as old: the user's copies on the restarted computer never arrived.
TEST(PeerNetworkLive, ARestartedResponderCopiesArriveOnceTheNewerInitiatorStatesItsSequence) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Join(alpha, beta));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(alpha.Network().SendClipboard(TextItem("copy " + std::to_string(i))));
    ASSERT_TRUE(beta.Events().WaitForReceived(static_cast<std::size_t>(i)));
  }

  beta.Stop();
  ASSERT_TRUE(WaitUntil([&] { return alpha.ConnectedCount() == 0; }));
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(Join(alpha, beta));
  // The restarted side learns the newer sequence one round trip after it became active.
  ASSERT_TRUE(WaitUntil([&] {
    return beta.OnWorker([](PeerNetwork::Impl& impl) { return impl.Newest().Sequence(); }) == 3u;
  }));
  ASSERT_TRUE(beta.Network().SendClipboard(TextItem("after the restart")));
  ASSERT_TRUE(alpha.Events().WaitForReceived(1));
  EXPECT_EQ(TextOf(alpha.Events().Received()[0]), "after the restart");
  EXPECT_EQ(alpha.Events().Received()[0].sequence, 4u);
}

// Which of the two connections stays depends on how far each got before the other arrived
// (the rule itself is tested in duplicate_connection_test.cpp); that both sides keep the same
// one, and only one, does not.
TEST(PeerNetworkLive, SimultaneousConnectsKeepExactlyOneSession) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  alpha.Discover({beta.AsDiscovered()});
  beta.Discover({alpha.AsDiscovered()});
  ASSERT_TRUE(WaitUntil([&] { return alpha.Listed(beta.Id()) && beta.Listed(alpha.Id()); }));

  // Both workers wait until both requests are queued, so that both connects start together.
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  ASSERT_TRUE(alpha.Impl()->Post([started] { started.wait(); }, true));
  ASSERT_TRUE(beta.Impl()->Post([started] { started.wait(); }, true));
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(alpha.Network().ConnectDevice(*alpha.Listed(beta.Id())));
  ASSERT_TRUE(beta.Network().ConnectDevice(*beta.Listed(alpha.Id())));
  go.set_value();

  ASSERT_TRUE(alpha.WaitConnectedTo(beta));
  ASSERT_TRUE(beta.WaitConnectedTo(alpha));
  ASSERT_TRUE(WaitUntil([&] { return alpha.SessionCount() == 1 && beta.SessionCount() == 1; }));
  const auto role = [](PeerNetwork::Impl& impl) { return impl.Sessions()[0].initiator; };
  EXPECT_NE(alpha.OnWorker(role), beta.OnWorker(role)) << "the two ends of one connection";
  const std::string text = log.Text();
  EXPECT_FALSE(Contains(text, " count=2")) << "never two active sessions\n" << text;
}

TEST(PeerNetworkLive, FourActiveSessionsStopDiscoveryAndTheFifthPeerIsRefused) {
  TestPeer hub(DeviceId('0'), L"Hub");
  std::vector<std::unique_ptr<TestPeer>> peers;
  for (char digit = '1'; digit <= '5'; ++digit) {
    peers.push_back(std::make_unique<TestPeer>(DeviceId(digit),
                                               std::wstring(L"P") + static_cast<wchar_t>(digit)));
    ASSERT_TRUE(peers.back()->Start());
  }
  ASSERT_TRUE(hub.Start());
  Network::Testing::CapturedLog log;
  for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(Join(*peers[i], hub)) << i;

  TestPeer& fifth = *peers[4];
  ASSERT_TRUE(fifth.ConnectTo(hub));
  // The fifth registers its outgoing connection and then sees it closed.
  ASSERT_TRUE(WaitUntil([&] {
    const auto states = fifth.Events().States();
    return states.size() >= 3 && states.back().state == ConnectionState::kDiscovering;
  }));
  EXPECT_EQ(fifth.ConnectedCount(), 0u);
  EXPECT_EQ(hub.SessionCount(), 4u);
  EXPECT_EQ(hub.ConnectedCount(), 4u);

  peers[0]->Network().Disconnect(L"Hub");
  ASSERT_TRUE(WaitUntil([&] { return hub.ConnectedCount() == 3; }));
  ASSERT_TRUE(hub.OnWorker([](PeerNetwork::Impl&) { return true; }));
  const std::string text = log.Text();
  const std::size_t stopped = text.find("Discovery stopped");
  ASSERT_NE(stopped, std::string::npos) << text;
  EXPECT_LT(text.find("count=4"), stopped) << "off once the fourth is active";
  const std::size_t restarting = text.find("Discovery starting intervalMs=1000", stopped);
  ASSERT_NE(restarting, std::string::npos) << text;
  EXPECT_NE(text.find("Discovery started", restarting), std::string::npos) << text;
  EXPECT_EQ(Occurrences(text, " count=5"), 0u) << text;
}

TEST(PeerNetworkLive, StopWithAConnectInFlightWaitsForItAndReportsStoppedOnce) {
  // A server that takes the TCP connection and says nothing until the test lets it go.
  Network::EnsureWinsock();
  const Network::SocketHandle listening = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::promise<void> release;
  std::thread server([&, released = release.get_future()] {
    const Network::SocketHandle accepted = accept(listening, nullptr, nullptr);
    released.wait();
    Network::CloseSocket(accepted);
  });

  TestPeer alpha(DeviceId('a'), L"Alpha");
  ASSERT_TRUE(alpha.Start());
  Network::BonjourDiscoveryDevice silent;
  silent.id = DeviceId('9');
  silent.name = "Silent";
  silent.endpoint.address = "::1";
  silent.endpoint.port = ntohs(address.sin6_port);
  silent.reachable = true;
  alpha.Discover({silent});
  ASSERT_TRUE(WaitUntil([&] { return alpha.Listed(silent.id).has_value(); }));
  ASSERT_TRUE(alpha.Network().ConnectDevice(*alpha.Listed(silent.id)));
  ASSERT_TRUE(WaitUntil(
      [&] { return alpha.Events().States().back().state == ConnectionState::kConnecting; }));

  const std::shared_ptr<PeerNetwork::Impl> impl = alpha.Impl();
  std::thread stopper([&] { alpha.Stop(); });
  // Once stopping, the worker runs no further tick: the connect's end reaches only the exit.
  ASSERT_TRUE(WaitUntil([&] { return impl->IsStopping(); }));
  release.set_value();
  stopper.join();
  server.join();
  Network::CloseSocket(listening);

  const auto states = alpha.Events().States();
  std::size_t stoppedReports = 0;
  for (const auto& report : states) {
    stoppedReports += report.state == ConnectionState::kStopped ? 1 : 0;
  }
  EXPECT_EQ(stoppedReports, 1u);
  EXPECT_EQ(states.back().state, ConnectionState::kStopped);
  EXPECT_EQ(states.back().text, L"Stopped");
  EXPECT_TRUE(alpha.Network().Devices().empty());
}

// Regression: a name from a peer with a line break went into the automatic-connection list,
// and from then on every save of the settings failed.
TEST(PeerNetworkLive, ADeviceNameWithALineBreakIsConnectedToButNotRemembered) {
  TestPeer alpha(DeviceId('a'), L"Alpha");
  TestPeer beta(DeviceId('b'), L"Beta");
  TestPeer gamma(DeviceId('c'), L"Gamma");
  ASSERT_TRUE(alpha.Start());
  ASSERT_TRUE(beta.Start());
  ASSERT_TRUE(gamma.Start());
  Network::BonjourDiscoveryDevice broken = beta.AsDiscovered();
  broken.name = "Be\nta";
  Network::Testing::CapturedLog log;
  alpha.Discover({broken});
  ASSERT_TRUE(WaitUntil([&] { return alpha.Listed(beta.Id()).has_value(); }));
  ASSERT_TRUE(alpha.Network().ConnectDevice(*alpha.Listed(beta.Id())));
  ASSERT_TRUE(alpha.WaitConnectedTo(beta));
  EXPECT_EQ(ReadWholeFile(alpha.SettingsFile()), "QuillbayConnections 1\npaused=0\n");

  ASSERT_TRUE(Join(alpha, gamma));
  EXPECT_EQ(ReadWholeFile(alpha.SettingsFile()), "QuillbayConnections 1\npaused=0\n\"Gamma\"\n")
      << "later saves still work";
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "device not remembered device=" + beta.Id())) << text;
  EXPECT_FALSE(Contains(text, "settings save failed")) << text;
}

TEST(PeerNetworkLive, AFailedConnectHoldsTheDeviceOffForFiveSecondsButTheUserCanConnectAtOnce) {
  auto clock = std::make_shared<FakeClock>();
  PeerNetworkOptions options;
  UseClock(options, clock);
  options.randomSeed = 7;
  TestPeer alpha(DeviceId('a'), L"Alpha", options);
  {
    std::ofstream settings(alpha.SettingsFile(), std::ios::binary);
    settings << "QuillbayConnections 1\npaused=0\n\"Ghost\"\n";
  }
  // A port that refuses: bound once, then let go.
  Network::EnsureWinsock();
  const Network::SocketHandle probe = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Network::CloseSocket(probe);
  Network::BonjourDiscoveryDevice ghost;
  ghost.id = DeviceId('9');
  ghost.name = "Ghost";
  ghost.endpoint.address = "::1";
  ghost.endpoint.port = ntohs(address.sin6_port);
  ghost.reachable = true;

  ASSERT_TRUE(alpha.Start());
  alpha.Discover({ghost});
  const auto attempts = [&] {
    std::size_t count = 0;
    for (const auto& report : alpha.Events().States()) {
      count += report.state == ConnectionState::kConnecting ? 1 : 0;
    }
    return count;
  };
  const auto idleAfter = [&](std::size_t count) {
    return WaitUntil([&] {
      return attempts() == count &&
             alpha.Events().States().back().state == ConnectionState::kDiscovering;
    });
  };
  const auto tick = [&] {
    // Two round trips through the worker: a whole tick ran at the clock's time in between.
    alpha.OnWorker([](PeerNetwork::Impl&) { return true; });
    alpha.OnWorker([](PeerNetwork::Impl&) { return true; });
  };

  tick();
  EXPECT_EQ(attempts(), 0u) << "scheduled 50 to 300 ms ahead, not yet due";
  clock->Advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(idleAfter(1)) << "connected automatically, and failed";
  ASSERT_TRUE(alpha.Network().ConnectDevice(*alpha.Listed(ghost.id)));
  ASSERT_TRUE(idleAfter(2)) << "the user's connect goes at once, and fails again";

  clock->Advance(std::chrono::milliseconds(4999));
  tick();
  EXPECT_EQ(attempts(), 2u) << "held off";
  clock->Advance(std::chrono::milliseconds(1));
  tick();
  clock->Advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(idleAfter(3)) << "chosen again from exactly 5 s on";
}

}  // namespace
}  // namespace Quillbay::Components::Testing
