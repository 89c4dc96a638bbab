#include "network/discovery/discovery_device_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Quillbay::Network {
namespace {

using std::chrono::seconds;

const DiscoveryTime kT0 = DiscoveryTime(std::chrono::hours(10));

BonjourDiscoveryDevice Resolved(double lastSeen = 1) {
  BonjourDiscoveryDevice device;
  device.id = "peer";
  device.name = "Desk";
  device.serviceInstance = "peer._quillbay-clip._tcp.local";
  device.endpoints = {{"2001:db8::1", 15040, 0, ""}, {"fe80::1%3", 15040, 3, "eth0"}};
  device.endpoint = device.endpoints[0];
  device.os = 1;
  device.lastSeen = lastSeen;
  return device;
}

// A table holding the device after a passing probe at its second endpoint.
DiscoveryDeviceTable ReachableTable(std::uint64_t& sequence) {
  DiscoveryDeviceTable table;
  MergeResolvedDevice(table, Resolved(), "peer", 1, kT0, sequence);
  DiscoveryDeviceEntry& entry = table.at("peer");
  entry.due = false;
  entry.attempts = 3;
  entry.reported = true;
  entry.device.reachable = true;
  entry.device.endpoint = entry.device.endpoints[1];
  entry.device.lastReachable = 42;
  entry.device.probeDetailNumber = 9;
  entry.device.probeDetailText = "detail";
  return table;
}

TEST(DiscoveryDeviceTableTest, NewDeviceIsDiscoveredAndDueNow) {
  DiscoveryDeviceTable table;
  std::uint64_t sequence = 4;
  EXPECT_EQ(MergeResolvedDevice(table, Resolved(), "peer", 1, kT0, sequence),
            DeviceMergeOutcome::kDiscovered);
  const DiscoveryDeviceEntry& entry = table.at("peer");
  EXPECT_EQ(entry.device, Resolved());
  EXPECT_EQ(entry.label, "peer");
  EXPECT_EQ(entry.dp, 1u);
  EXPECT_EQ(entry.sequence, 5u);
  EXPECT_EQ(sequence, 5u);
  EXPECT_TRUE(entry.due);
  EXPECT_EQ(entry.dueTime, kT0);
  EXPECT_EQ(entry.attempts, 0u);
  EXPECT_FALSE(entry.inFlight);
  EXPECT_FALSE(entry.reported);
}

TEST(DiscoveryDeviceTableTest, RepeatedDataOnlyRefreshesLastSeen) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table = ReachableTable(sequence);
  const DiscoveryDeviceEntry before = table.at("peer");
  BonjourDiscoveryDevice again = Resolved(77);
  // The endpoints may come back in another order and with other scope text.
  std::swap(again.endpoints[0], again.endpoints[1]);
  EXPECT_EQ(MergeResolvedDevice(table, again, "peer", 1, kT0 + seconds(5), sequence),
            DeviceMergeOutcome::kUnchanged);
  DiscoveryDeviceEntry expected = before;
  expected.device.lastSeen = 77;
  const DiscoveryDeviceEntry& after = table.at("peer");
  EXPECT_EQ(after.device, expected.device);
  EXPECT_EQ(after.sequence, before.sequence);
  EXPECT_EQ(after.attempts, before.attempts);
  EXPECT_EQ(after.due, before.due);
}

TEST(DiscoveryDeviceTableTest, UpdatesKeepOrResetTheProbeStateByWhatChanged) {
  struct Case {
    void (*change)(BonjourDiscoveryDevice&);
    std::string label;
    std::uint32_t dp;
    bool significant;
    bool keepsChosenEndpoint;
    const char* why;
  };
  const Case cases[] = {
      {[](BonjourDiscoveryDevice& d) { d.name = "Laptop"; }, "peer", 1, false, true,
       "display name only"},
      {[](BonjourDiscoveryDevice&) {}, "peer", 2, false, true, "dp only"},
      {[](BonjourDiscoveryDevice& d) { d.serviceInstance = "other._quillbay-clip._tcp.local"; },
       "other", 1, true, true, "label changed with its service name"},
      {[](BonjourDiscoveryDevice& d) {
         d.endpoints.push_back({"2001:db8::2", 15040, 0, ""});
       },
       "peer", 1, true, true, "an endpoint added; the chosen one is still listed"},
      {[](BonjourDiscoveryDevice& d) { d.endpoints.pop_back(); }, "peer", 1, true, false,
       "the chosen endpoint is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::uint64_t sequence = 0;
    DiscoveryDeviceTable table = ReachableTable(sequence);
    const DiscoveryDeviceEntry before = table.at("peer");
    BonjourDiscoveryDevice update = Resolved(8);
    c.change(update);
    const DiscoveryTime now = kT0 + seconds(30);
    ASSERT_EQ(MergeResolvedDevice(table, update, c.label, c.dp, now, sequence),
              DeviceMergeOutcome::kUpdated);
    const DiscoveryDeviceEntry& after = table.at("peer");
    EXPECT_EQ(after.device.name, update.name);
    EXPECT_EQ(after.device.endpoints, update.endpoints);
    EXPECT_EQ(after.device.lastSeen, 8);
    EXPECT_EQ(after.device.lastReachable, 42) << "kept from the old device in every case";
    EXPECT_EQ(after.label, c.label);
    EXPECT_EQ(after.dp, c.dp);
    EXPECT_EQ(after.device.endpoint,
              c.keepsChosenEndpoint ? before.device.endpoint : update.endpoints.front());
    if (c.significant) {
      EXPECT_FALSE(after.device.reachable);
      EXPECT_EQ(after.device.probeDetailNumber, 0u);
      EXPECT_EQ(after.device.probeDetailText, "");
      EXPECT_EQ(after.sequence, before.sequence + 1);
      EXPECT_TRUE(after.due);
      EXPECT_EQ(after.dueTime, now);
      EXPECT_EQ(after.attempts, 0u);
      EXPECT_FALSE(after.reported);
    } else {
      EXPECT_TRUE(after.device.reachable);
      EXPECT_EQ(after.device.probeDetailNumber, 9u);
      EXPECT_EQ(after.device.probeDetailText, "detail");
      EXPECT_EQ(after.sequence, before.sequence);
      EXPECT_EQ(after.due, before.due);
      EXPECT_EQ(after.attempts, before.attempts);
      EXPECT_TRUE(after.reported);
    }
  }
}

TEST(DiscoveryDeviceTableTest, AnUnreachableDeviceKeepsNoOldEndpoint) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table;
  MergeResolvedDevice(table, Resolved(), "peer", 1, kT0, sequence);
  table.at("peer").device.endpoint = table.at("peer").device.endpoints[1];
  BonjourDiscoveryDevice update = Resolved();
  update.name = "Laptop";
  MergeResolvedDevice(table, update, "peer", 1, kT0, sequence);
  EXPECT_EQ(table.at("peer").device.endpoint, update.endpoints.front());
  EXPECT_FALSE(table.at("peer").device.reachable);
}

// A table of devices "d0", "d1", ... seen at 10, 11, ... seconds, none of them probed yet.
DiscoveryDeviceTable Unproven(std::size_t count, std::uint64_t& sequence) {
  DiscoveryDeviceTable table;
  for (std::size_t i = 0; i < count; ++i) {
    BonjourDiscoveryDevice device = Resolved(10 + static_cast<double>(i));
    device.id = "d" + std::to_string(i);
    MergeResolvedDevice(table, device, device.id, 1, kT0, sequence);
  }
  return table;
}

TEST(DiscoveryDeviceTableTest, ANewDeviceTakesThePlaceOfTheUnprovenOneSeenLongestAgo) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table = Unproven(4, sequence);
  EXPECT_FALSE(MakeRoomForNewDevice(table, 5)) << "below the limit";
  EXPECT_EQ(table.size(), 4u);

  // d0 answered a probe, d1 did before its endpoints changed: neither counts nor goes.
  table.at("d0").device.reachable = true;
  table.at("d0").device.lastReachable = 1;
  table.at("d1").device.lastReachable = 2;
  table.at("d3").device.lastSeen = 5;  // Seen again, but long ago.
  table.at("d3").services = {"d3._quillbay-clip._tcp.local"};
  EXPECT_FALSE(MakeRoomForNewDevice(table, 3)) << "two unproven ones, three allowed";
  const auto removed = MakeRoomForNewDevice(table, 2);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->first, "d3");
  EXPECT_EQ(removed->second.services, std::vector<std::string>{"d3._quillbay-clip._tcp.local"});
  EXPECT_EQ(table.size(), 3u);

  table.at("d2").device.reachable = true;
  table.at("d2").device.lastReachable = 3;
  EXPECT_FALSE(MakeRoomForNewDevice(table, 0)) << "only devices that answered a probe are left";
  EXPECT_EQ(table.size(), 3u);
}

TEST(DiscoveryDeviceTableTest, AProbingCycleTakesTheEarliestDueDevicesUpToItsLimit) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table = Unproven(6, sequence);
  table.at("d0").dueTime = kT0 + seconds(5);  // Not due yet.
  table.at("d1").dueTime = kT0 - seconds(2);  // Due longest.
  table.at("d2").inFlight = true;             // Already being probed.
  table.at("d3").due = false;                 // Reachable, or never scheduled.
  table.at("d5").dueTime = kT0 - seconds(1);
  table.at("d4").device.endpoints.clear();  // Nothing to probe.
  std::size_t waiting = 99;
  EXPECT_EQ(TakeDueDevices(table, kT0, 1, waiting), std::vector<std::string>{"d1"});
  EXPECT_EQ(waiting, 1u) << "d5";
  EXPECT_TRUE(table.at("d1").inFlight);
  EXPECT_FALSE(table.at("d1").due);
  EXPECT_EQ(TakeDueDevices(table, kT0 + seconds(5), 8, waiting),
            (std::vector<std::string>{"d5", "d0"}));
  EXPECT_EQ(waiting, 0u);
  EXPECT_TRUE(TakeDueDevices(table, kT0 + seconds(9), 8, waiting).empty());
}

TEST(DiscoveryDeviceTableTest, BackoffDoublesFromOneSecondAndStopsAtThirty) {
  const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (std::uint64_t attempts = 0; attempts < std::size(expected); ++attempts) {
    SCOPED_TRACE(attempts);
    EXPECT_EQ(ProbeBackoffDelay(attempts), seconds(expected[attempts]));
  }
  EXPECT_EQ(ProbeBackoffDelay(1'000'000), seconds(30));
}

TcpProbeOutcome Failed(const Ipv6Endpoint& candidate) {
  TcpProbeOutcome outcome;
  TcpProbeResult result;
  result.candidate = candidate;
  result.error = "connect timeout";
  outcome.results.push_back(result);
  return outcome;
}

TEST(DiscoveryDeviceTableTest, FailedProbesWalkTheBackoffAndLogOncePerSequence) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table;
  MergeResolvedDevice(table, Resolved(), "peer", 1, kT0, sequence);
  DiscoveryDeviceEntry& entry = table.at("peer");
  const BonjourDiscoveryDevice before = entry.device;
  const int delays[] = {1, 2, 4, 8, 16, 30, 30};
  DiscoveryTime now = kT0;
  for (std::size_t i = 0; i < std::size(delays); ++i) {
    SCOPED_TRACE(i);
    entry.due = false;
    entry.inFlight = true;
    const ProbeVerdict verdict = ApplyProbeOutcome(entry, Failed(entry.device.endpoints[0]), now);
    EXPECT_FALSE(verdict.passed);
    EXPECT_EQ(verdict.logSummary, i == 0) << "only the first outcome of a sequence is logged";
    EXPECT_FALSE(entry.inFlight);
    EXPECT_TRUE(entry.due);
    EXPECT_EQ(entry.dueTime, now + seconds(delays[i]));
    EXPECT_EQ(entry.attempts, std::min<std::uint64_t>(i + 1, 5));
    EXPECT_EQ(entry.device, before) << "a failure changes nothing the listener sees";
    now = entry.dueTime;
  }
}

TEST(DiscoveryDeviceTableTest, PassingProbeMakesTheAnsweringEndpointTheChosenOne) {
  std::uint64_t sequence = 0;
  DiscoveryDeviceTable table;
  MergeResolvedDevice(table, Resolved(), "peer", 1, kT0, sequence);
  DiscoveryDeviceEntry& entry = table.at("peer");
  entry.due = false;
  entry.inFlight = true;
  entry.attempts = 4;
  entry.reported = true;
  entry.device.probeDetailNumber = 3;
  entry.device.probeDetailText = "old";

  TcpProbeOutcome outcome = Failed(entry.device.endpoints[0]);
  TcpProbeResult passed;
  passed.candidate = {"fe80::1%3", 15040, 3, "eth0"};
  passed.passed = true;
  passed.stage = kProbeStageExchange;
  outcome.results.push_back(passed);
  outcome.selected = passed;

  const DiscoveryTime now = kT0 + seconds(90);
  const ProbeVerdict verdict = ApplyProbeOutcome(entry, outcome, now);
  EXPECT_TRUE(verdict.passed);
  EXPECT_TRUE(verdict.logSummary) << "a pass is logged even after a logged failure";
  EXPECT_TRUE(entry.device.reachable);
  EXPECT_EQ(entry.device.endpoint, passed.candidate);
  EXPECT_EQ(entry.device.lastReachable, ToSteadySeconds(now));
  EXPECT_EQ(entry.device.probeDetailNumber, 0u);
  EXPECT_EQ(entry.device.probeDetailText, "");
  EXPECT_FALSE(entry.due);
  EXPECT_FALSE(entry.inFlight);
  EXPECT_EQ(entry.attempts, 0u);
}

}  // namespace
}  // namespace Quillbay::Network
