// Start, stop, publishing and the lifetime of the discovery manager.
#include "network/discovery/bonjour_discovery_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network/discovery/bonjour_service_records.h"
#include "tests/network/support/discovery_test_harness.h"

namespace Quillbay::Network {
namespace {

using Testing::DiscoveryRig;
using Testing::FakeDiscoveryClock;
using Testing::FakeDnsSdService;
using Testing::GoodPeer;
using Testing::kPeerService;
using namespace std::chrono_literals;

constexpr char kStoppedLine[] = "Windows DNS-SD manager stopped";

TEST(BonjourDiscoveryManagerTest, StartPublishesBrowsesAndStartsTheProbeThread) {
  DiscoveryRig rig;
  rig.Start();

  const FakeDnsSdService::Calls calls = rig.dnsSd->Snapshot();
  ASSERT_EQ(calls.registered.size(), 1u);
  const DnsSdInstance& published = calls.registered[0];
  EXPECT_EQ(published.instanceName, "local-id._quillbay-clip._tcp.local");
  EXPECT_EQ(published.hostName, "desk.local");
  EXPECT_EQ(published.port, 15040);
  EXPECT_EQ(published.priority, 0);
  EXPECT_EQ(published.weight, 0);
  EXPECT_EQ(published.ipv4, (Ipv4Bytes{192, 0, 2, 1}));
  EXPECT_EQ(published.ipv6, ParseIpv6Address("fe80::10"));
  EXPECT_EQ(published.txt, BuildServiceTxt(rig.Config()));
  EXPECT_EQ(calls.browsedTypes, std::vector<std::string>{"_quillbay-clip._tcp.local"});

  const std::vector<std::string> expected = {
      "Windows DNS-SD publish completed status=0 service=local-id._quillbay-clip._tcp.local",
      "Windows DNS-SD published records SRV owner=local-id._quillbay-clip._tcp.local "
      "target=desk.local port=15040 priority=0 weight=0 A=192.0.2.1 AAAA=fe80::10 interface=0",
      "Windows DNS-SD publish scheduled service=local-id status=9506",
      "Windows DNS-SD browse scheduled query=_quillbay-clip._tcp.local status=9506",
  };
  EXPECT_EQ(rig.log.Lines(), expected);
  // With nothing to probe, the thread sleeps until it is woken.
  EXPECT_TRUE(rig.clock->AwaitUntimedWaiter());
  EXPECT_EQ(rig.listener->CallCount(), 0u);
}

TEST(BonjourDiscoveryManagerTest, StartWithAnEmptyIdStartsNothing) {
  DiscoveryRig rig;
  BonjourServiceConfig config = rig.Config();
  config.instanceId.clear();
  rig.manager->Start(config);
  rig.manager->Stop();

  EXPECT_EQ(rig.log.Lines(),
            std::vector<std::string>{"Windows DNS-SD start skipped: empty local instance id"});
  const FakeDnsSdService::Calls calls = rig.dnsSd->Snapshot();
  EXPECT_TRUE(calls.registered.empty());
  EXPECT_TRUE(calls.browsedTypes.empty());
  EXPECT_TRUE(rig.clock->Deadlines().empty()) << "no probe thread ever waited";
  EXPECT_EQ(rig.listener->CallCount(), 0u);
}

TEST(BonjourDiscoveryManagerTest, StopEndsEverythingOnceAndPublishesAnEmptyList) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_EQ(rig.listener->CallCount(), 1u);

  rig.manager->Stop();
  FakeDnsSdService::Calls calls = rig.dnsSd->Snapshot();
  EXPECT_FALSE(calls.browseOpen);
  EXPECT_EQ(calls.deregistrations, 1);
  ASSERT_EQ(rig.listener->CallCount(), 2u);
  EXPECT_TRUE(rig.listener->Calls().back().empty());
  EXPECT_EQ(rig.log.Lines().back(), kStoppedLine);
  EXPECT_EQ(rig.log.LinesStartingWith(kStoppedLine).size(), 1u);

  const std::size_t linesBefore = rig.log.Lines().size();
  rig.manager->Stop();
  EXPECT_EQ(rig.log.Lines().size(), linesBefore) << "a second Stop logs nothing";
  EXPECT_EQ(rig.listener->CallCount(), 2u) << "a second Stop publishes nothing";
  EXPECT_EQ(rig.dnsSd->Snapshot().deregistrations, 1);

  // Announcements after Stop find no browse and change nothing.
  EXPECT_FALSE(rig.dnsSd->DeliverBrowse(kPeerService, 120));
}

TEST(BonjourDiscoveryManagerTest, StartWhileRunningRestartsWithTheNewConfiguration) {
  DiscoveryRig rig;
  rig.Start();
  BonjourServiceConfig renamed = rig.Config();
  renamed.name = "Renamed";
  rig.manager->Start(renamed);

  const FakeDnsSdService::Calls calls = rig.dnsSd->Snapshot();
  ASSERT_EQ(calls.registered.size(), 2u);
  EXPECT_EQ(calls.deregistrations, 1);
  EXPECT_EQ(calls.registered[1].txt, BuildServiceTxt(renamed));
  EXPECT_EQ(calls.browsedTypes.size(), 2u);
  EXPECT_TRUE(calls.browseOpen);
  EXPECT_EQ(rig.log.LinesStartingWith(kStoppedLine).size(), 1u);
}

TEST(BonjourDiscoveryManagerTest, WithdrawalWaitsTwoSecondsForItsCompletionAtMost) {
  DiscoveryRig rig;
  rig.dnsSd->SetDeregistration(kDnsRequestPending, /*completes=*/false);
  rig.Start();
  std::thread stopper([&] { rig.manager->Stop(); });
  EXPECT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 2000ms));
  rig.clock->Advance(2000ms);
  stopper.join();
  EXPECT_EQ(rig.log.Lines().back(), kStoppedLine);

  // The completion that comes after the manager is gone still finds what it touches.
  rig.manager.reset();
  rig.dnsSd->CompleteRegistration(kDnsSdSuccess);
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD publish completed status=0").size(), 2u);
}

TEST(BonjourDiscoveryManagerTest, WithdrawalThatFailsAtOnceIsNotWaitedFor) {
  DiscoveryRig rig;
  rig.dnsSd->SetDeregistration(kDnsSdTimeout, /*completes=*/false);
  rig.Start();
  rig.manager->Stop();
  for (const DiscoveryTime deadline : rig.clock->Deadlines()) {
    EXPECT_EQ(deadline, DiscoveryTime::max()) << "only the probe thread's untimed sleep";
  }
  EXPECT_EQ(rig.log.Lines().back(), kStoppedLine);
}

TEST(BonjourDiscoveryManagerTest, ExpiredListenerIsNotCalled) {
  DiscoveryRig rig;
  auto shortLived = std::make_shared<Testing::RecordingListener>();
  rig.manager->SetListener(shortLived);
  std::weak_ptr<Testing::RecordingListener> watch = shortLived;
  shortLived.reset();
  ASSERT_TRUE(watch.expired());
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device discovered id=peer-a").size(), 1u);
  EXPECT_EQ(rig.listener->CallCount(), 0u) << "SetListener replaced the first listener";
}

// Stop called from inside the listener, on the probe thread that published: the thread cannot
// be joined there, and the manager must still start again and be destroyed cleanly.
TEST(BonjourDiscoveryManagerTest, StopFromAListenerCallOnTheProbeThread) {
  DiscoveryRig rig;
  rig.prober.SetPassing({"2001:db8::a"});
  std::atomic<bool> stopRequested{false};
  std::atomic<std::thread::id> stoppedOn{};
  rig.listener->SetHook([&](const std::vector<BonjourDiscoveryDevice>& devices) {
    if (!devices.empty() && devices[0].reachable && !stopRequested.exchange(true)) {
      stoppedOn = std::this_thread::get_id();
      rig.manager->Stop();
    }
  });
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.log.AwaitLine(kStoppedLine));
  EXPECT_NE(stoppedOn.load(), std::this_thread::get_id()) << "the probe thread stopped it";
  ASSERT_TRUE(rig.listener->AwaitCalls(3));
  EXPECT_TRUE(rig.listener->Calls()[2].empty());

  // A second run gets a thread of its own; the first one was let go.
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.prober.AwaitCalls(2));
  rig.manager->Stop();
  rig.Start();
  rig.manager.reset();
}

TEST(BonjourDiscoveryManagerTest, StopFromAListenerCallOnABrowseCallbackDoesNotWaitForItself) {
  DiscoveryRig rig;
  rig.listener->SetHook([&](const std::vector<BonjourDiscoveryDevice>& devices) {
    if (!devices.empty()) rig.manager->Stop();
  });
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  EXPECT_EQ(rig.log.Lines().back(), kStoppedLine);
  EXPECT_TRUE(rig.listener->Calls().back().empty());
}

// Destroying the manager while a browse callback waits in a resolve: shut-down cancels the
// resolve instead of waiting out its time (this clock never moves on its own), and a browse
// callback that arrives after the manager is gone is dropped at the door.
TEST(BonjourDiscoveryManagerTest, DestructionCancelsResolvesAndOutlivesLateCallbacks) {
  DiscoveryRig rig;
  rig.Start();
  rig.dnsSd->HoldResolves(true);
  std::thread network([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
  ASSERT_TRUE(rig.dnsSd->AwaitOpenResolves(1));
  rig.manager.reset();
  network.join();
  const FakeDnsSdService::Calls calls = rig.dnsSd->Snapshot();
  EXPECT_EQ(calls.cancelled.size(), 2u) << "the resolve and the browse";
  EXPECT_EQ(rig.log.Lines().back(), kStoppedLine);

  const std::size_t linesBefore = rig.log.Lines().size();
  rig.dnsSd->SetResolveAnswer(kPeerService, {kDnsSdSuccess, GoodPeer()});
  rig.dnsSd->DeliverLateBrowse(kPeerService, 120);
  rig.dnsSd->DeliverLateBrowse(kPeerService, 0);
  EXPECT_EQ(rig.log.Lines().size(), linesBefore);
  EXPECT_EQ(rig.dnsSd->Snapshot().resolved.size(), 1u);
}

}  // namespace
}  // namespace Quillbay::Network
