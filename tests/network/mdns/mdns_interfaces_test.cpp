#include "network/mdns/mdns_interfaces.h"

#include <gtest/gtest.h>

namespace Quillbay::Network {
namespace {

Ipv6Bytes V6(const char* text) { return ParseIpv6Address(text).value(); }

TEST(MdnsInterfacesTest, KeepsLinksThatCanCarryMulticastDns) {
  const std::vector<MdnsAdapter> adapters = {
      {"eth0", 2, true, true, false, {{192, 168, 1, 5}}},
      {"lo", 1, true, true, true, {{127, 0, 0, 1}}},
      {"down0", 3, false, true, false, {{10, 0, 0, 1}}},
      {"ppp0", 4, true, false, false, {{10, 0, 0, 2}}},
      {"bare0", 5, true, true, false, {}},
      {"v6only", 6, true, true, false, {}},
      {"eth0", 2, true, true, false, {{192, 168, 1, 6}}},  // Windows lists a family again.
  };
  const std::vector<AdapterIpv6Address> ipv6 = {
      {"eth0", 2, "fe80::5%2", true},      {"eth0", 2, "fe80::5", true},
      {"v6only", 6, "2001:db8::6", true},  {"lo", 1, "::1", true},
      {"eth0", 2, "not an address", true},
  };
  const std::vector<MdnsInterface> expected = {
      {2, "eth0", {{192, 168, 1, 5}, {192, 168, 1, 6}}, {V6("fe80::5")}},
      {6, "v6only", {}, {V6("2001:db8::6")}},
  };
  EXPECT_EQ(SelectMdnsInterfaces(adapters, ipv6, {}), expected)
      << "loopback, down, non-multicast and address-less adapters are left out";

  const std::vector<MdnsInterface> named = {{1, "lo", {{127, 0, 0, 1}}, {V6("::1")}}};
  EXPECT_EQ(SelectMdnsInterfaces(adapters, ipv6, {"lo", "down0"}), named)
      << "a named adapter may be loopback, but must be up";
  EXPECT_TRUE(SelectMdnsInterfaces(adapters, ipv6, {"nothing"}).empty());
}

}  // namespace
}  // namespace Quillbay::Network
