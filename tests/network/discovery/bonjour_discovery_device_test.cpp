#include "network/discovery/bonjour_discovery_device.h"

#include <gtest/gtest.h>

namespace Quillbay::Network {
namespace {

TEST(BonjourDiscoveryDeviceTest, SameEndpointIgnoresScopeAndName) {
  struct Case {
    Ipv6Endpoint a;
    Ipv6Endpoint b;
    bool same;
    const char* why;
  };
  const Case cases[] = {
      {{"fe80::1%3", 15040, 3, "eth0"},
       {"fe80::1", 15040, 3, ""},
       true,
       "scope suffix and name ignored"},
      {{"fe80::1%3", 15040, 3, ""},
       {"fe80::1%7", 15040, 3, ""},
       true,
       "only the text before % counts"},
      {{"fe80::1", 15040, 3, ""}, {"fe80::1", 15041, 3, ""}, false, "other port"},
      {{"fe80::1", 15040, 3, ""}, {"fe80::1", 15040, 4, ""}, false, "other interface index"},
      {{"2001:db8::1", 1, 0, ""}, {"2001:db8::2", 1, 0, ""}, false, "other address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SameEndpoint(c.a, c.b), c.same);
    EXPECT_EQ(SameEndpoint(c.b, c.a), c.same);
  }
  EXPECT_EQ(StripScopeSuffix("fe80::1%3%4"), "fe80::1");
  EXPECT_EQ(StripScopeSuffix("2001:db8::1"), "2001:db8::1");
}

TEST(BonjourDiscoveryDeviceTest, EndpointSetsIgnoreOrderButNotSize) {
  const Ipv6Endpoint x{"2001:db8::1", 15040, 0, ""};
  const Ipv6Endpoint y{"fe80::1%3", 15040, 3, "eth0"};
  const Ipv6Endpoint yUnscoped{"fe80::1", 15040, 3, ""};
  EXPECT_TRUE(SameEndpointSet({x, y}, {yUnscoped, x}));
  EXPECT_FALSE(SameEndpointSet({x, y}, {x}));
  EXPECT_FALSE(SameEndpointSet({x}, {y}));
  EXPECT_TRUE(SameEndpointSet({}, {}));
}

TEST(BonjourDiscoveryDeviceTest, SameDeviceComparesWhatPeersPublish) {
  BonjourDiscoveryDevice base;
  base.id = "peer";
  base.name = "Desk";
  base.serviceInstance = "peer._quillbay-clip._tcp.local";
  base.endpoints = {{"2001:db8::1", 15040, 0, ""}, {"fe80::1%3", 15040, 3, "eth0"}};
  base.endpoint = base.endpoints[0];
  base.w = 1;
  base.h = 2;
  base.os = 3;

  BonjourDiscoveryDevice bookkeeping = base;
  bookkeeping.endpoint = base.endpoints[1];
  bookkeeping.lastSeen = 5;
  bookkeeping.lastReachable = 6;
  bookkeeping.probeDetailNumber = 7;
  bookkeeping.probeDetailText = "x";
  bookkeeping.reachable = true;
  bookkeeping.endpoints = {base.endpoints[1], base.endpoints[0]};
  EXPECT_TRUE(SameDevice(base, bookkeeping));

  struct Case {
    void (*change)(BonjourDiscoveryDevice&);
    const char* why;
  };
  const Case cases[] = {
      {[](BonjourDiscoveryDevice& d) { d.id = "other"; }, "id"},
      {[](BonjourDiscoveryDevice& d) { d.name = "Laptop"; }, "name"},
      {[](BonjourDiscoveryDevice& d) { d.serviceInstance = "x._quillbay-clip._tcp.local"; },
       "service"},
      {[](BonjourDiscoveryDevice& d) { d.w = 9; }, "w"},
      {[](BonjourDiscoveryDevice& d) { d.h = 9; }, "h"},
      {[](BonjourDiscoveryDevice& d) { d.os = 4; }, "os"},
      {[](BonjourDiscoveryDevice& d) { d.endpoints.pop_back(); }, "endpoints"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BonjourDiscoveryDevice changed = base;
    c.change(changed);
    EXPECT_FALSE(SameDevice(base, changed));
  }
}

TEST(BonjourDiscoveryDeviceTest, DescribeEndpoint) {
  EXPECT_EQ(DescribeEndpoint({"fe80::1", 15040, 12, ""}), "[fe80::1%12]:15040");
  EXPECT_EQ(DescribeEndpoint({"fe80::1%12", 15040, 12, ""}), "[fe80::1%12]:15040");
  EXPECT_EQ(DescribeEndpoint({"2001:db8::1", 15040, 0, ""}), "[2001:db8::1]:15040");
  EXPECT_EQ(DescribeEndpoint({"", 0, 0, ""}), "[unknown]:0");
  EXPECT_EQ(DescribeEndpoint({"", 80, 4, ""}), "[unknown%4]:80");
}

}  // namespace
}  // namespace Quillbay::Network
