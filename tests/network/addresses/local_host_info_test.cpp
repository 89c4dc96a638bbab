#include "network/addresses/local_host_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Quillbay::Network {
namespace {

HostAdapterAddress V4(std::uint8_t last, bool preferred = true) {
  return {Ipv4Bytes{192, 0, 2, last}, std::nullopt, preferred};
}

HostAdapterAddress V6(const std::string& text, bool preferred = true) {
  return {std::nullopt, ParseIpv6Address(text), preferred};
}

HostAdapter Usable(std::vector<HostAdapterAddress> addresses) {
  return {true, false, true, std::move(addresses)};
}

TEST(LocalHostInfoTest, HostName) {
  struct Case {
    std::string computerName;
    std::string hostName;
    const char* why;
  };
  const Case cases[] = {
      {"desk", "desk.local", "suffix added"},
      {"desk.LOCAL", "desk.LOCAL", "suffix in any case is not added twice"},
      {"desk.Local", "desk.Local", "mixed case"},
      {".local", ".local", "exactly the suffix"},
      {"local", "local.local", "too short to end in the suffix"},
      {"desk.localhost", "desk.localhost.local", "the suffix must be at the end"},
      {"", "QuillbayScreen.local", "no name from the system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MakeLocalHostInfo(c.computerName, {}).hostName, c.hostName);
  }
}

TEST(LocalHostInfoTest, PicksTheFirstPreferredAddressOfEachFamilyFromUsableAdapters) {
  struct Case {
    std::vector<HostAdapter> adapters;
    std::optional<Ipv4Bytes> ipv4;
    std::optional<Ipv6Bytes> ipv6;
    const char* why;
  };
  HostAdapter down = Usable({V4(1), V6("2001:db8::1")});
  down.up = false;
  HostAdapter loopback = Usable({V4(2), V6("::1")});
  loopback.softwareLoopback = true;
  HostAdapter noMulticast = Usable({V4(3), V6("2001:db8::3")});
  noMulticast.multicast = false;

  const Case cases[] = {
      {{Usable({V4(9), V6("fe80::9"), V4(10), V6("2001:db8::10")})},
       Ipv4Bytes{192, 0, 2, 9},
       ParseIpv6Address("fe80::9"),
       "first of each family, link-local included"},
      {{Usable({V6("2001:db8::5", false), V4(5, false), V6("2001:db8::6"), V4(6)})},
       Ipv4Bytes{192, 0, 2, 6},
       ParseIpv6Address("2001:db8::6"),
       "addresses that are not preferred are passed over"},
      {{down, loopback, Usable({V6("2001:db8::7")}), Usable({V4(8)})},
       Ipv4Bytes{192, 0, 2, 8},
       ParseIpv6Address("2001:db8::7"),
       "down and loopback adapters skipped; families may come from different adapters"},
      {{noMulticast},
       std::nullopt,
       std::nullopt,
       "an adapter without multicast gives nothing, even as the only one"},
      {{}, std::nullopt, std::nullopt, "no adapters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const LocalHostInfo info = MakeLocalHostInfo("desk", c.adapters);
    EXPECT_EQ(info.ipv4, c.ipv4);
    EXPECT_EQ(info.ipv6, c.ipv6);
  }
}

TEST(LocalHostInfoTest, ReadsTheSystemsNameAndAdapters) {
  const std::string computerName = ReadComputerDnsHostName();
  EXPECT_FALSE(computerName.empty());
  EXPECT_EQ(GetLocalHostInfo().hostName, computerName + ".local");

  // Every system here has a loopback adapter that is up and holds 127.0.0.1.
  const std::vector<HostAdapter> adapters = ReadHostAdapters();
  const auto loopback =
      std::find_if(adapters.begin(), adapters.end(), [](const HostAdapter& adapter) {
        return adapter.softwareLoopback && adapter.up &&
               std::any_of(adapter.addresses.begin(), adapter.addresses.end(),
                           [](const HostAdapterAddress& address) {
                             return address.ipv4 == Ipv4Bytes{127, 0, 0, 1};
                           });
      });
  EXPECT_NE(loopback, adapters.end());
}

}  // namespace
}  // namespace Quillbay::Network
