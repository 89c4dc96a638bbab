#include "components/peers/device_list.h"

#include <gtest/gtest.h>

#include "components/peers/connection_state.h"

namespace Quillbay::Components {
namespace {

Network::BonjourDiscoveryDevice Found(const std::string& id, const std::string& address,
                                      std::uint32_t index = 0, bool reachable = true) {
  Network::BonjourDiscoveryDevice device;
  device.id = id;
  device.name = "Name " + id;
  device.endpoint.address = address;
  device.endpoint.port = 15040;
  device.endpoint.interfaceIndex = index;
  device.endpoint.interfaceName = index == 0 ? "" : "eth" + std::to_string(index);
  device.reachable = reachable;
  return device;
}

TEST(DeviceList, DiscoveryReportsBecomeRecordsThroughTheirChosenEndpoint) {
  struct Case {
    const char* why;
    Network::BonjourDiscoveryDevice found;
    std::optional<std::string> address;  // None: left out.
  };
  const Case cases[] = {
      {"a global address as it is", Found("g", "fd00::2"), "fd00::2"},
      {"a link-local address gets its interface index", Found("l", "fe80::1", 12), "fe80::1%12"},
      {"an address already scoped stays", Found("s", "fe80::1%3", 12), "fe80::1%3"},
      {"no interface, no scope", Found("n", "fe80::1", 0), "fe80::1"},
      {"an IPv4 address is left out", Found("v4", "192.0.2.1"), std::nullopt},
      {"an empty address is left out", Found("e", ""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<PeerDevice> devices = DevicesFromDiscovery({c.found});
    if (!c.address) {
      EXPECT_TRUE(devices.empty());
      continue;
    }
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].address, *c.address);
    EXPECT_EQ(devices[0].id, c.found.id);
    EXPECT_EQ(devices[0].name, L"Name " + std::wstring(c.found.id.begin(), c.found.id.end()));
    EXPECT_EQ(devices[0].interfaceName, c.found.endpoint.interfaceName);
    EXPECT_EQ(devices[0].port, 15040);
    EXPECT_TRUE(devices[0].available);
    EXPECT_FALSE(devices[0].connected);
  }
  Network::BonjourDiscoveryDevice badName = Found("b", "fd00::3", 0, false);
  badName.name = "\xC0\x80";
  const std::vector<PeerDevice> devices = DevicesFromDiscovery({badName});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, L"") << "a name that is not UTF-8 shows as none";
  EXPECT_FALSE(devices[0].available) << "not reachable";
}

TEST(DeviceList, AConnectedDeviceIsListedOnceAndOneDiscoveryMissesIsAppended) {
  std::vector<PeerDevice> discovered = DevicesFromDiscovery(
      {Found("one", "fd00::1"), Found("two", "fd00::2", 0, false), Found("one", "fd00::9")});
  PeerDevice two{"two", L"Two", "fe80::2%4", "eth4", 15041, true, true, 7};
  PeerDevice elsewhere{"far", L"Far", "fd00::8", "", 15040, true, true, 9};
  const std::vector<PeerDevice> list = MergeDeviceList(discovered, {two, elsewhere});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], discovered[0]);
  EXPECT_EQ(list[1], two) << "the session's record replaces the listed one in place";
  EXPECT_EQ(list[2], discovered[2]) << "only the first entry with the id";
  EXPECT_EQ(list[3], elsewhere);
}

TEST(ConnectionState, TheReportedStateFollowsTheSessionsAndThePendingConnect) {
  struct Case {
    std::size_t active, sessions;
    bool pending;
    ConnectionStateReport expected;
  };
  const Case cases[] = {
      {0, 0, false, {ConnectionState::kDiscovering, L"Discovering"}},
      {0, 0, true, {ConnectionState::kConnecting, L"Discovering"}},
      {0, 1, false, {ConnectionState::kConnecting, L"Discovering"}},
      {1, 1, false, {ConnectionState::kConnected, L"Connected to 1 devices"}},
      {4, 5, true, {ConnectionState::kConnected, L"Connected to 4 devices"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.active) + " " + std::to_string(c.sessions));
    EXPECT_EQ(DescribeConnectionState(c.active, c.sessions, c.pending), c.expected);
  }
}

}  // namespace
}  // namespace Quillbay::Components
