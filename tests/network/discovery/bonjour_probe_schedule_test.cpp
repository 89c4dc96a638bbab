// The probe thread: when devices are probed, what a probe outcome changes, and when the list
// is published because of it. Time is the rig's clock, moved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "network/discovery/bonjour_discovery_manager.h"
#include "network/probe/probe_server.h"
#include "tests/network/support/discovery_test_harness.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

using ::Quillbay::Testing::DiscoveryRig;
using ::Quillbay::Testing::FakeDiscoveryClock;
using ::Quillbay::Testing::GoodPeer;
using ::Quillbay::Testing::kPeerService;
using ::Quillbay::Testing::SetTxt;
using namespace std::chrono_literals;

constexpr char kSummary[] = "TCPProbe summary instance=peer-a";
const Ipv6Endpoint kPeerEndpoint{"2001:db8::a", 15040, 0, ""};

TEST(BonjourProbeScheduleTest, NewDeviceIsProbedAtOnceWithItsCandidatesAndLabel) {
  DiscoveryRig rig;
  BonjourServiceConfig config = rig.Config();
  config.probeTimeoutSeconds = 2.5;
  rig.manager->Start(config);
  ASSERT_TRUE(rig.clock->AwaitUntimedWaiter());
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(1));
  const ::Quillbay::Testing::ScriptedProber::Call call = rig.prober.Calls()[0];
  EXPECT_EQ(call.candidates, std::vector<Ipv6Endpoint>{kPeerEndpoint});
  EXPECT_EQ(call.instanceId, "peer-a");
  EXPECT_EQ(call.timeoutSeconds, 2.5);
  EXPECT_EQ(call.at, FakeDiscoveryClock::kStart);
}

TEST(BonjourProbeScheduleTest, FailingDeviceIsProbedAgainAfterTheBackoffWithoutPublishing) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(1));

  const int gapsSeconds[] = {1, 2, 4, 8, 16, 30, 30};
  DiscoveryTime due = FakeDiscoveryClock::kStart;
  for (std::size_t i = 0; i < std::size(gapsSeconds); ++i) {
    SCOPED_TRACE(i);
    due += std::chrono::seconds(gapsSeconds[i]);
    ASSERT_TRUE(rig.clock->AwaitWaiter(due)) << "the thread sleeps until the next due time";
    EXPECT_EQ(rig.prober.Calls().size(), i + 1);
    rig.clock->AdvanceTo(due);
    ASSERT_TRUE(rig.prober.AwaitCalls(i + 2));
    EXPECT_EQ(rig.prober.Calls()[i + 1].at, due);
  }
  EXPECT_EQ(rig.listener->CallCount(), 1u) << "only the discovery was published";
  EXPECT_EQ(rig.log.LinesStartingWith(kSummary).size(), 1u)
      << "only the first outcome of the sequence is summarised";
}

TEST(BonjourProbeScheduleTest, PassAfterFailuresPublishesOnceAndEndsTheSchedule) {
  DiscoveryRig rig;
  rig.Start();
  DnsSdInstance peer = GoodPeer();
  rig.dnsSd->SetHostAddresses("peer-a.local", kDnsSdSuccess, {"2001:db8::b"});
  rig.Announce(kPeerService, peer);
  ASSERT_TRUE(rig.prober.AwaitCalls(1));
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 1s));

  rig.prober.SetPassing({"2001:db8::b"});
  rig.clock->Advance(1s);
  ASSERT_TRUE(rig.listener->AwaitCalls(2));
  const BonjourDiscoveryDevice device = rig.listener->Calls()[1][0];
  EXPECT_TRUE(device.reachable);
  EXPECT_EQ(device.endpoint, (Ipv6Endpoint{"2001:db8::b", 15040, 0, ""}));
  EXPECT_EQ(device.lastReachable, ToSteadySeconds(FakeDiscoveryClock::kStart + 1s));

  const std::vector<std::string> summaries = rig.log.LinesStartingWith(kSummary);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_NE(summaries[1].find("selected={endpoint=[2001:db8::b]:15040"), std::string::npos)
      << summaries[1];
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device reachable"),
            std::vector<std::string>{
                "Windows DNS-SD device reachable id=peer-a endpoint=[2001:db8::b]:15040"});
  const std::vector<std::string> lines = rig.log.Lines();
  EXPECT_EQ(lines[lines.size() - 2], summaries[1]) << "the summary comes right before it";

  ASSERT_TRUE(rig.clock->AwaitUntimedWaiter()) << "nothing is due any more";
  EXPECT_EQ(rig.prober.Calls().size(), 2u);
  EXPECT_EQ(rig.listener->CallCount(), 2u);
}

TEST(BonjourProbeScheduleTest, DevicesPassingInOneCycleArePublishedOnce) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(1));
  rig.Announce("peer-b._quillbay-clip._tcp.local", GoodPeer("peer-b", "peer-b", "2001:db8::b"));
  ASSERT_TRUE(rig.prober.AwaitCalls(2));
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 1s));
  ASSERT_EQ(rig.listener->CallCount(), 2u);

  rig.prober.SetPassing({"2001:db8::a", "2001:db8::b"});
  rig.clock->Advance(1s);
  ASSERT_TRUE(rig.prober.AwaitCalls(4));
  ASSERT_TRUE(rig.clock->AwaitUntimedWaiter());
  ASSERT_EQ(rig.listener->CallCount(), 3u);
  const std::vector<BonjourDiscoveryDevice> list = rig.listener->Calls()[2];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].reachable);
  EXPECT_TRUE(list[1].reachable);
}

TEST(BonjourProbeScheduleTest, ACycleProbesAtMostEightDevicesEarliestDueFirst) {
  DiscoveryRig rig;
  rig.Start();
  rig.prober.Hold();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(1)) << "peer-a's probe is under way, and held";
  std::set<std::string> passing;
  for (int n = 0; n < 20; ++n) {
    const std::string label = (n < 10 ? "p0" : "p") + std::to_string(n);
    const std::string address = "2001:db8::1:" + std::to_string(n);
    rig.Announce(label + "._quillbay-clip._tcp.local", GoodPeer(label, label, address));
    passing.insert(address);
  }
  rig.prober.SetPassing(passing);
  rig.prober.Release();
  ASSERT_TRUE(rig.prober.AwaitCalls(21));
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 1s)) << "peer-a failed";

  const std::vector<::Quillbay::Testing::ScriptedProber::Call> calls = rig.prober.Calls();
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(calls[1 + n].instanceId, "p0" + std::to_string(n)) << "all due at once: by id";
  }
  // One publication after each cycle in which devices passed: eight of them, eight, four.
  std::vector<std::size_t> reachable;
  const auto published = rig.listener->Calls();
  for (std::size_t call = 21; call < published.size(); ++call) {
    reachable.push_back(std::count_if(published[call].begin(), published[call].end(),
                                      [](const BonjourDiscoveryDevice& d) { return d.reachable; }));
  }
  EXPECT_EQ(reachable, (std::vector<std::size_t>{8, 16, 20}));
  EXPECT_EQ(rig.log
                .LinesStartingWith("Windows DNS-SD probing at most 8 devices at a time; 12 more "
                                   "wait for their turn")
                .size(),
            1u);
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD probing at most").size(), 1u);
}

TEST(BonjourProbeScheduleTest, ReachableDeviceIsProbedAgainOnlyWhenItsEndpointsChange) {
  DiscoveryRig rig;
  rig.prober.SetPassing({"2001:db8::a", "2001:db8::c"});
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.listener->AwaitCalls(2));
  ASSERT_TRUE(rig.clock->AwaitUntimedWaiter());

  // A new display name is published, keeps the device reachable and probes nothing.
  const std::size_t waits = rig.clock->Deadlines().size();
  DnsSdInstance renamed = GoodPeer();
  SetTxt(renamed, "name", "Renamed");
  rig.Announce(kPeerService, renamed);
  ASSERT_EQ(rig.listener->CallCount(), 3u);
  EXPECT_TRUE(rig.listener->Calls()[2][0].reachable);
  EXPECT_EQ(rig.listener->Calls()[2][0].name, "Renamed");
  ASSERT_TRUE(rig.clock->AwaitWaitCount(waits + 1)) << "the woken thread went back to sleep";
  EXPECT_EQ(rig.prober.Calls().size(), 1u);

  // A new address makes it unreachable at once and schedules a probe of the new candidates.
  DnsSdInstance moved = GoodPeer("peer-a", "peer-a", "2001:db8::c");
  rig.Announce(kPeerService, moved);
  ASSERT_TRUE(rig.listener->AwaitCalls(5));
  const std::vector<std::vector<BonjourDiscoveryDevice>> calls = rig.listener->Calls();
  EXPECT_FALSE(calls[3][0].reachable);
  EXPECT_TRUE(calls[4][0].reachable);
  EXPECT_EQ(calls[4][0].endpoint, (Ipv6Endpoint{"2001:db8::c", 15040, 0, ""}));
  ASSERT_EQ(rig.prober.Calls().size(), 2u);
  EXPECT_EQ(rig.prober.Calls()[1].candidates,
            (std::vector<Ipv6Endpoint>{{"2001:db8::c", 15040, 0, ""}}));
}

// The endpoints change while a probe of the old ones runs: the probe is told to stop, its
// outcome is dropped, and the new endpoints get a probe of their own.
TEST(BonjourProbeScheduleTest, ChangeDuringAProbeDropsItsOutcome) {
  DiscoveryRig rig;
  rig.prober.SetPassing({"2001:db8::a", "2001:db8::c"});
  rig.prober.Hold();
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(1));
  rig.Announce(kPeerService, GoodPeer("peer-a", "peer-a", "2001:db8::c"));
  rig.prober.Release();
  ASSERT_TRUE(rig.prober.AwaitCalls(2));
  ASSERT_TRUE(rig.listener->AwaitCalls(3));
  ASSERT_TRUE(rig.clock->AwaitUntimedWaiter());

  EXPECT_EQ(rig.listener->CallCount(), 3u);
  const BonjourDiscoveryDevice device = rig.listener->Calls()[2][0];
  EXPECT_TRUE(device.reachable);
  EXPECT_EQ(device.endpoint, (Ipv6Endpoint{"2001:db8::c", 15040, 0, ""}));
  const std::vector<std::string> summaries = rig.log.LinesStartingWith(kSummary);
  ASSERT_EQ(summaries.size(), 1u) << "the dropped outcome is not logged";
  EXPECT_EQ(summaries[0].find("2001:db8::a"), std::string::npos) << summaries[0];
}

TEST(BonjourProbeScheduleTest, StopWakesTheSleepingThreadAndEndsIt) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 1s));
  // Stop joins the thread: it returns only because the wait ended without the clock moving.
  rig.manager->Stop();
  EXPECT_EQ(rig.clock->Now(), FakeDiscoveryClock::kStart);
  EXPECT_EQ(rig.prober.Calls().size(), 1u);
}

// The real probe against a peer's probe server on the loopback: the instance label is what
// the peer must answer to.
TEST(BonjourProbeScheduleTest, RealProbeMakesALoopbackPeerReachable) {
  const Network::Testing::AnsweringListener peer(
      1, [](SocketHandle socket) { ServeProbeOrTls(socket, "peer-a", 5.0); });
  DiscoveryRig rig(DiscoveryRig::Probing::kReal);
  rig.Start();
  DnsSdInstance instance = GoodPeer("peer-a", "peer-a", "::1");
  instance.port = peer.Port();
  rig.Announce(kPeerService, instance);
  ASSERT_TRUE(rig.listener->AwaitCalls(2));
  const BonjourDiscoveryDevice device = rig.listener->Calls()[1][0];
  EXPECT_TRUE(device.reachable);
  EXPECT_EQ(device.endpoint.address, "::1");
  EXPECT_EQ(device.endpoint.port, peer.Port());
  EXPECT_FALSE(device.endpoint.interfaceName.empty()) << "the probe names the local interface";
}

}  // namespace
}  // namespace Quillbay::Network
