// Browsing, resolving, record checks and the device table as the discovery manager keeps it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "network/discovery/bonjour_discovery_manager.h"
#include "network/discovery/bonjour_service_records.h"
#include "network/discovery/discovery_device_table.h"
#include "tests/network/support/discovery_test_harness.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Testing::DiscoveryRig;
using Testing::FakeDiscoveryClock;
using Testing::GoodPeer;
using Testing::kPeerService;
using Testing::RemoveTxt;
using Testing::SetTxt;
using namespace std::chrono_literals;

// The lines of DNS-SD handling, without the probe thread's summaries, which it writes on its
// own schedule.
std::vector<std::string> DnsSdLines(const DiscoveryRig& rig) {
  return rig.log.LinesStartingWith("Windows DNS-SD");
}

constexpr char kDiscoveredLine[] = "Windows DNS-SD device discovered id=peer-a";

// Whether the manager has asked for `count` resolves by now (in all, fresh ones included).
bool WaitUntilResolved(const DiscoveryRig& rig, std::size_t count) {
  return Quillbay::Testing::WaitUntil(
      [&] { return rig.dnsSd->Snapshot().resolved.size() >= count; });
}
constexpr char kDisappearedLine[] =
    "Windows DNS-SD device disappeared id=peer-a service=peer-a._quillbay-clip._tcp.local";

TEST(BonjourDiscoveryBrowseTest, ChecksEveryResolvedRecord) {
  struct Case {
    std::function<void(DnsSdInstance&)> edit;
    std::string service;
    bool accepted;
    std::string refusal;  // The line that says why; empty when it is refused silently.
    const char* why;
  };
  const std::string pairing =
      "Windows DNS-SD ignored service without secure pairing service=" + std::string(kPeerService);
  const std::string invalid = "Windows DNS-SD ignored invalid service=" + std::string(kPeerService);
  const Case cases[] = {
      {[](DnsSdInstance&) {}, kPeerService, true, "", "complete record"},
      {[](DnsSdInstance& i) { RemoveTxt(i, "dhello"); }, kPeerService, false, pairing,
       "tls and pair without dhello"},
      {[](DnsSdInstance& i) {
         for (DnsSdTxtProperty& p : i.txt) {
           if (p.key == "tls") p.key = "TLS";
           if (p.key == "pair") p.key = "Pair";
           if (p.key == "dhello") p.key = "DHello";
         }
       },
       kPeerService, true, "", "keys ignore case"},
      {[](DnsSdInstance& i) { SetTxt(i, "tls", "01"); }, kPeerService, false, pairing,
       "values must be exactly 1"},
      {[](DnsSdInstance& i) { SetTxt(i, "pair", "true"); }, kPeerService, false, pairing,
       "true is not 1"},
      {[](DnsSdInstance& i) { SetTxt(i, "os", "0"); }, kPeerService, false,
       invalid + " ipv6Endpoints=1 os=0", "os 0"},
      {[](DnsSdInstance& i) { SetTxt(i, "os", "5"); }, kPeerService, false,
       invalid + " ipv6Endpoints=1 os=5", "os 5"},
      {[](DnsSdInstance& i) { RemoveTxt(i, "os"); }, kPeerService, false,
       invalid + " ipv6Endpoints=1 os=0", "no os"},
      {[](DnsSdInstance& i) { SetTxt(i, "os", "4"); }, kPeerService, true, "", "os 4"},
      {[](DnsSdInstance& i) { i.ipv6.reset(); }, kPeerService, false,
       invalid + " ipv6Endpoints=0 os=1", "no address at all"},
      {[](DnsSdInstance& i) { i.ipv6 = ParseIpv6Address("fe80::99"); }, kPeerService, false,
       invalid + " ipv6Endpoints=0 os=1", "a link-local address no interface knows"},
      {[](DnsSdInstance&) {}, "peer-a._other._tcp.local", false,
       "Windows DNS-SD ignored invalid service=peer-a._other._tcp.local ipv6Endpoints=1 os=1",
       "a name of another type has no label"},
      {[](DnsSdInstance& i) { SetTxt(i, "id", ""); }, kPeerService, false, "", "empty id"},
      {[](DnsSdInstance& i) { RemoveTxt(i, "id"); }, kPeerService, false, "", "no id"},
      {[](DnsSdInstance& i) { SetTxt(i, "id", Testing::kLocalId); }, kPeerService, false, "",
       "our own announcement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DiscoveryRig rig;
    rig.Start();
    DnsSdInstance instance = GoodPeer();
    c.edit(instance);
    rig.Announce(c.service, instance);
    EXPECT_EQ(rig.listener->CallCount(), c.accepted ? 1u : 0u);
    EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device discovered").size(),
              c.accepted ? 1u : 0u);
    const std::vector<std::string> refusals = rig.log.LinesStartingWith("Windows DNS-SD ignored");
    if (c.refusal.empty()) {
      EXPECT_TRUE(refusals.empty());
    } else {
      EXPECT_EQ(refusals, std::vector<std::string>{c.refusal});
    }
  }
}

TEST(BonjourDiscoveryBrowseTest, DiscoveredDeviceCarriesThePeersRecordAndAddresses) {
  DiscoveryRig rig;
  rig.Start();
  DnsSdInstance instance = GoodPeer("peer-a", "peer-a", "fe80::b");
  instance.interfaceIndex = 3;
  // The host query repeats the SRV address with another scope, adds a global one twice and
  // an IPv4 one, which is no probe candidate.
  rig.dnsSd->SetHostAddresses("peer-a.local", kDnsSdSuccess,
                              {"2001:db8::a", "192.0.2.7", "fe80::b%9", "2001:db8::a"});
  rig.Announce(kPeerService, instance);

  ASSERT_EQ(rig.listener->CallCount(), 1u);
  const std::vector<BonjourDiscoveryDevice> list = rig.listener->Calls()[0];
  ASSERT_EQ(list.size(), 1u);
  const BonjourDiscoveryDevice& device = list[0];
  EXPECT_EQ(device.id, "peer-a");
  EXPECT_EQ(device.name, "Peer");
  EXPECT_EQ(device.serviceInstance, kPeerService);
  EXPECT_EQ(device.w, 1280u);
  EXPECT_EQ(device.h, 720u);
  EXPECT_EQ(device.os, 1u);
  const std::vector<Ipv6Endpoint> endpoints = {{"fe80::b%3", 15040, 3, "eth0"},
                                               {"2001:db8::a", 15040, 0, ""}};
  EXPECT_EQ(device.endpoints, endpoints);
  EXPECT_EQ(device.endpoint, endpoints[0]);
  EXPECT_EQ(device.lastSeen, ToSteadySeconds(FakeDiscoveryClock::kStart));
  EXPECT_EQ(device.lastReachable, 0);
  EXPECT_FALSE(device.reachable);
  EXPECT_EQ(rig.dnsSd->Snapshot().hostQueries, std::vector<std::string>{"peer-a.local"});
  EXPECT_EQ(
      rig.log.LinesStartingWith(kDiscoveredLine),
      std::vector<std::string>{
          "Windows DNS-SD device discovered id=peer-a service=peer-a._quillbay-clip._tcp.local "
          "SRV owner=peer-a._quillbay-clip._tcp.local target=peer-a.local port=15040 "
          "priority=0 weight=0 A=<none> AAAA=fe80::b interface=3"});
}

TEST(BonjourDiscoveryBrowseTest, FailedHostQueryIsLoggedAndTheSrvAddressStillServes) {
  DiscoveryRig rig;
  rig.Start();
  rig.dnsSd->SetHostAddresses("peer-a.local", 0x8007000E, {"2001:db8::f"});
  rig.Announce(kPeerService, GoodPeer());
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD host query failed"),
            std::vector<std::string>{
                "Windows DNS-SD host query failed host=peer-a.local type=AAAA status=-2147024882"});
  ASSERT_EQ(rig.listener->CallCount(), 1u);
  EXPECT_EQ(rig.listener->Calls()[0][0].endpoints,
            (std::vector<Ipv6Endpoint>{{"2001:db8::a", 15040, 0, ""}}));
}

TEST(BonjourDiscoveryBrowseTest, BrowseErrorsAreLoggedAndChangeNothing) {
  DiscoveryRig rig;
  rig.Start();
  ASSERT_TRUE(rig.dnsSd->DeliverBrowseStatus(1460));
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse("", 120));
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD browse callback"),
            std::vector<std::string>{"Windows DNS-SD browse callback status=1460"});
  EXPECT_TRUE(rig.dnsSd->Snapshot().resolved.empty());
  EXPECT_EQ(rig.listener->CallCount(), 0u);
}

TEST(BonjourDiscoveryBrowseTest, RepeatedAnnouncementOnlyRefreshesTheDevice) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  const std::size_t lines = DnsSdLines(rig).size();
  rig.Announce(kPeerService, GoodPeer());
  EXPECT_EQ(rig.dnsSd->Snapshot().resolved.size(), 2u);
  EXPECT_EQ(DnsSdLines(rig).size(), lines);
  EXPECT_EQ(rig.listener->CallCount(), 1u);
}

TEST(BonjourDiscoveryBrowseTest, RefusedRecordRemovesTheEarlierDevice) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  DnsSdInstance withoutDhello = GoodPeer();
  RemoveTxt(withoutDhello, "dhello");
  rig.Announce(kPeerService, withoutDhello);
  const std::vector<std::string> lines = DnsSdLines(rig);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], kDisappearedLine);
  EXPECT_EQ(lines.back(), "Windows DNS-SD ignored service without secure pairing service=" +
                              std::string(kPeerService));
  ASSERT_EQ(rig.listener->CallCount(), 2u);
  EXPECT_TRUE(rig.listener->Calls()[1].empty());
}

TEST(BonjourDiscoveryBrowseTest, GoodbyeRemovesTheDeviceAndAnUnknownGoodbyeIsSilent) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(kPeerService, 0));
  EXPECT_EQ(DnsSdLines(rig).back(), kDisappearedLine);
  ASSERT_EQ(rig.listener->CallCount(), 2u);
  EXPECT_TRUE(rig.listener->Calls()[1].empty());

  const std::size_t lines = DnsSdLines(rig).size();
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse("someone._quillbay-clip._tcp.local", 0));
  EXPECT_EQ(DnsSdLines(rig).size(), lines);
  EXPECT_EQ(rig.listener->CallCount(), 2u);
}

TEST(BonjourDiscoveryBrowseTest, FailedResolveRemovesTheDevice) {
  struct Case {
    Testing::FakeDnsSdService::Answer answer;
    std::string status;
    const char* why;
  };
  const Case cases[] = {
      {{kDnsSdNoRecords, std::nullopt}, "9501", "error status"},
      {{kDnsSdSuccess, std::nullopt}, "0", "success without an instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DiscoveryRig rig;
    rig.Start();
    rig.Announce(kPeerService, GoodPeer());
    rig.dnsSd->SetResolveAnswer(kPeerService, c.answer);
    ASSERT_TRUE(rig.dnsSd->DeliverBrowse(kPeerService, 120));
    const std::vector<std::string> lines = DnsSdLines(rig);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kDisappearedLine);
    EXPECT_EQ(lines.back(), "Windows DNS-SD resolve failed service=" + std::string(kPeerService) +
                                " status=" + c.status);
    EXPECT_TRUE(rig.listener->Calls().back().empty());
  }
}

// A peer that crashed and came back listens on another port; the session layer's connect to
// the old one fails and asks for the device to be resolved again. That resolve takes nothing
// cached, runs on the probe thread, and its answer replaces the device's endpoint. While
// nothing answers it (the peer is still down) but its records are still cached, the device
// stays, to be asked about again.
TEST(BonjourDiscoveryBrowseTest, ResolveAgainTakesTheNewPortAndKeepsADeviceThatDoesNotAnswer) {
  DiscoveryRig rig;
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_EQ(rig.listener->CallCount(), 1u);
  rig.dnsSd->SetFreshResolveAnswer(kPeerService, {kDnsSdTimeout, std::nullopt});
  rig.manager->ResolveAgain("nobody");
  rig.manager->ResolveAgain("peer-a");
  EXPECT_TRUE(rig.log.AwaitLine("Windows DNS-SD resolve again unanswered service=" +
                                std::string(kPeerService) + " status=1460"));
  ASSERT_TRUE(WaitUntilResolved(rig, 3)) << "then asked as a browse asks, from the cache";
  EXPECT_EQ(rig.listener->CallCount(), 1u) << "the device stays";

  DnsSdInstance moved = GoodPeer();
  moved.port = 40000;
  rig.dnsSd->SetFreshResolveAnswer(kPeerService, {kDnsSdSuccess, moved});
  rig.manager->ResolveAgain("peer-a");
  ASSERT_TRUE(rig.listener->AwaitCalls(2));
  const std::vector<BonjourDiscoveryDevice> updated = rig.listener->Calls()[1];
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].endpoint.port, 40000);
  EXPECT_FALSE(updated[0].reachable) << "the new endpoint is probed first";
  EXPECT_EQ(rig.dnsSd->Snapshot().resolvedFresh,
            (std::vector<std::string>{kPeerService, kPeerService}));
  EXPECT_TRUE(rig.log.LinesStartingWith("Windows DNS-SD device disappeared").empty());
}

// Regression: a computer switched off stayed listed as available for ever, and was dialled
// every 5 s. Once nothing answers the resolve again and its records have expired from the
// cache too, it goes from the list; a quiet resolve again says nothing but that.
TEST(BonjourDiscoveryBrowseTest, ADeviceThatDoesNotAnswerGoesOnceItsRecordsExpired) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "told");
    DiscoveryRig rig;
    rig.Start();
    rig.Announce(kPeerService, GoodPeer());
    ASSERT_EQ(rig.listener->CallCount(), 1u);
    rig.dnsSd->SetResolveAnswer(kPeerService, {kDnsSdTimeout, std::nullopt});
    rig.manager->ResolveAgain("peer-a", quiet);
    ASSERT_TRUE(rig.listener->AwaitCalls(2));
    EXPECT_TRUE(rig.listener->Calls().back().empty()) << "no longer listed";
    // The listener is told before the resolve's failure is logged.
    const std::string failed =
        "Windows DNS-SD resolve failed service=" + std::string(kPeerService) + " status=1460";
    ASSERT_TRUE(rig.log.AwaitLine(failed));
    const std::vector<std::string> lines = DnsSdLines(rig);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kDisappearedLine);
    EXPECT_EQ(lines.back(), failed);
    EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD resolve again unanswered").size(),
              quiet ? 0u : 1u);
    EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device did not answer").size(),
              quiet ? 0u : 1u);
  }
}

TEST(BonjourDiscoveryBrowseTest, ResolveThatTakesTooLongIsCancelled) {
  struct Case {
    double resolveWaitSeconds;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{5.0, 5000ms}, {2.5, 2500ms}, {0.1234, 123ms}, {0.01, 100ms}, {-1, 100ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolveWaitSeconds);
    DiscoveryRig rig;
    BonjourServiceConfig config = rig.Config();
    config.resolveWaitSeconds = c.resolveWaitSeconds;
    rig.manager->Start(config);
    rig.dnsSd->HoldResolves(true);
    std::thread network([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
    ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + c.wait));
    rig.clock->Advance(c.wait);
    network.join();
    EXPECT_EQ(rig.dnsSd->Snapshot().cancelled.size(), 1u);
    EXPECT_EQ(DnsSdLines(rig).back(), "Windows DNS-SD resolve failed service=" +
                                          std::string(kPeerService) + " status=1223");
  }
}

// A resolve whose cancellation is never answered is given up after one more second; its
// callback may still come, and then finds its context alive and changes nothing.
TEST(BonjourDiscoveryBrowseTest, UnansweredCancellationKeepsTheContextForALateCallback) {
  DiscoveryRig rig;
  rig.Start();
  rig.dnsSd->HoldResolves(true);
  rig.dnsSd->AcknowledgeCancel(false);
  std::thread network([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 5000ms));
  rig.clock->Advance(5000ms);
  ASSERT_TRUE(rig.clock->AwaitWaiter(FakeDiscoveryClock::kStart + 6000ms));
  rig.clock->Advance(1000ms);
  network.join();
  EXPECT_EQ(DnsSdLines(rig).back(),
            "Windows DNS-SD resolve cancellation timed out; retaining callback context");
  EXPECT_TRUE(rig.log.LinesStartingWith("Windows DNS-SD resolve failed").empty());

  rig.dnsSd->CompleteResolve(0, {kDnsSdSuccess, GoodPeer()});
  EXPECT_TRUE(rig.log.LinesStartingWith("Windows DNS-SD device").empty());
  EXPECT_EQ(rig.listener->CallCount(), 0u);
}

// Two resolves of one name in flight: only the one started last may change the table,
// whichever finishes first.
TEST(BonjourDiscoveryBrowseTest, OnlyTheLatestResolveOfANameCounts) {
  for (const bool laterFinishesFirst : {true, false}) {
    SCOPED_TRACE(laterFinishesFirst ? "later finishes first" : "earlier finishes first");
    DiscoveryRig rig;
    rig.Start();
    rig.dnsSd->HoldResolves(true);
    std::thread first([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
    ASSERT_TRUE(rig.dnsSd->AwaitOpenResolves(1));
    std::thread second([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
    ASSERT_TRUE(rig.dnsSd->AwaitOpenResolves(2));

    DnsSdInstance older = GoodPeer();
    SetTxt(older, "name", "Older");
    DnsSdInstance newer = GoodPeer();
    SetTxt(newer, "name", "Newer");
    if (laterFinishesFirst) {
      rig.dnsSd->CompleteResolve(1, {kDnsSdSuccess, newer});
      second.join();
      const std::vector<std::string> lines = DnsSdLines(rig);
      rig.dnsSd->CompleteResolve(0, {kDnsSdSuccess, older});
      first.join();
      EXPECT_EQ(DnsSdLines(rig), lines) << "the earlier resolve logs nothing";
    } else {
      const std::vector<std::string> lines = DnsSdLines(rig);
      rig.dnsSd->CompleteResolve(0, {kDnsSdNoRecords, std::nullopt});
      first.join();
      EXPECT_EQ(DnsSdLines(rig), lines) << "not even its failure";
      rig.dnsSd->CompleteResolve(0, {kDnsSdSuccess, newer});
      second.join();
    }
    ASSERT_EQ(rig.listener->CallCount(), 1u);
    EXPECT_EQ(rig.listener->Calls()[0][0].name, "Newer");
  }
}

TEST(BonjourDiscoveryBrowseTest, GoodbyeDuringAResolveDropsItsResult) {
  DiscoveryRig rig;
  rig.Start();
  rig.dnsSd->HoldResolves(true);
  std::thread network([&] { rig.dnsSd->DeliverBrowse(kPeerService, 120); });
  ASSERT_TRUE(rig.dnsSd->AwaitOpenResolves(1));
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(kPeerService, 0));
  rig.dnsSd->CompleteResolve(0, {kDnsSdSuccess, GoodPeer()});
  network.join();
  EXPECT_EQ(rig.listener->CallCount(), 0u);
  EXPECT_TRUE(rig.log.LinesStartingWith("Windows DNS-SD device").empty());
}

TEST(BonjourDiscoveryBrowseTest, TwoServicesWithOneIdShareADeviceAndEitherGoodbyeRemovesIt) {
  DiscoveryRig rig;
  rig.Start();
  const std::string other = "peer-b._quillbay-clip._tcp.local";
  rig.Announce(kPeerService, GoodPeer("peer-a", "shared"));
  rig.Announce(other, GoodPeer("peer-b", "shared", "2001:db8::b"));
  ASSERT_EQ(rig.listener->CallCount(), 2u);
  const std::vector<BonjourDiscoveryDevice> list = rig.listener->Calls()[1];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serviceInstance, other);
  EXPECT_EQ(
      rig.log.LinesStartingWith("Windows DNS-SD device updated id=shared service=" + other).size(),
      1u);

  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(kPeerService, 0));
  EXPECT_EQ(DnsSdLines(rig).back(),
            "Windows DNS-SD device disappeared id=shared service=" + std::string(kPeerService));
  EXPECT_TRUE(rig.listener->Calls().back().empty());

  // The other service went with the device: its own goodbye finds nothing to remove.
  const std::size_t lines = DnsSdLines(rig).size();
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(other, 0));
  EXPECT_EQ(DnsSdLines(rig).size(), lines);
  EXPECT_EQ(rig.listener->CallCount(), 3u);
}

// A host on the link announces 1,000 devices that never answer a probe, all at one address.
// Discovery keeps the peer it reached and the 64 others it saw last, and says so once; the
// services of the devices that made room go with them.
TEST(BonjourDiscoveryBrowseTest,
     ForgedAnnouncementsHoldAtMost64DevicesAndNeverDisplaceAReachedOne) {
  DiscoveryRig rig;
  rig.prober.SetPassing({"2001:db8::a"});
  rig.Start();
  rig.Announce(kPeerService, GoodPeer());
  ASSERT_TRUE(rig.listener->AwaitCalls(2)) << "discovered, then reachable";

  const auto service = [](int n) {
    return "forged-" + std::to_string(n) + "._quillbay-clip._tcp.local";
  };
  for (int n = 0; n < 1'000; ++n) {
    rig.clock->Advance(1ms);  // Each one is seen after the one before.
    const std::string label = "forged-" + std::to_string(n);
    rig.Announce(service(n), GoodPeer(label, label, "2001:db8::f"));
  }
  const std::vector<BonjourDiscoveryDevice> list = rig.listener->Calls().back();
  ASSERT_EQ(list.size(), 1u + kMaxUnprovenDevices);
  std::set<std::string> ids;
  for (const BonjourDiscoveryDevice& device : list) {
    ids.insert(device.id);
    EXPECT_EQ(device.reachable, device.id == "peer-a") << device.id;
  }
  EXPECT_EQ(ids.count("peer-a"), 1u);
  for (int n = 1'000 - static_cast<int>(kMaxUnprovenDevices); n < 1'000; ++n) {
    EXPECT_EQ(ids.count("forged-" + std::to_string(n)), 1u) << n;
  }
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device table holds at most 64").size(), 1u);

  const std::size_t calls = rig.listener->CallCount();
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(service(0), 0));
  EXPECT_TRUE(rig.log.LinesStartingWith("Windows DNS-SD device disappeared id=forged-0").empty());
  ASSERT_TRUE(rig.dnsSd->DeliverBrowse(service(999), 0));
  EXPECT_EQ(rig.log.LinesStartingWith("Windows DNS-SD device disappeared id=forged-999").size(),
            1u);
  EXPECT_EQ(rig.listener->CallCount(), calls + 1);

  rig.manager->Stop();
  EXPECT_EQ(rig.log
                .LinesStartingWith("Windows DNS-SD devices that never answered a probe dropped "
                                   "for newer ones: " +
                                   std::to_string(1'000 - kMaxUnprovenDevices))
                .size(),
            1u);
}

}  // namespace
}  // namespace Quillbay::Network
