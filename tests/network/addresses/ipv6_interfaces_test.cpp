#include "network/addresses/ipv6_interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Quillbay::Network {
namespace {

Ipv6Bytes Address(const std::string& text) {
  const std::optional<Ipv6Bytes> parsed = ParseIpv6Address(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Ipv6Bytes{});
}

TEST(Ipv6InterfacesTest, ListKeepsUpAdaptersWithEveryFieldAndSortsByNameThenAddress) {
  const std::vector<AdapterIpv6Address> adapters = {
      {"{b}", 4, "fe80::4%eth1", true},
      {"{A}", 3, "fe80::3%eth0", true},
      {"{A}", 3, "2001:db8::3", true},
      {"{Z}", 9, "2001:db8::9", true},      // Upper case sorts before lower case, byte by byte.
      {"{down}", 5, "2001:db8::5", false},  // Down adapters contribute nothing.
      {"", 6, "2001:db8::6", true},
      {"{noindex}", 0, "2001:db8::7", true},
      {"{noaddress}", 8, "", true},
  };
  const std::vector<LocalIpv6Interface> expected = {
      {"{A}", 3, "2001:db8::3"},
      {"{A}", 3, "fe80::3%eth0"},
      {"{Z}", 9, "2001:db8::9"},
      {"{b}", 4, "fe80::4%eth1"},
  };
  EXPECT_EQ(MakeLocalIpv6InterfaceList(adapters), expected);
}

TEST(Ipv6InterfacesTest, LookupsTakeTheFirstRecordInListOrder) {
  const std::vector<LocalIpv6Interface> interfaces =
      MakeLocalIpv6InterfaceList({{"{B}", 7, "fe80::b%x", true},
                                  {"{A}", 12, "fe80::a%y", true},
                                  {"{A}", 12, "2001:db8::a", true},
                                  {"{C}", 7, "2001:db8::c", true}});
  struct Case {
    const char* name;
    std::optional<std::uint32_t> index;
    const char* why;
  };
  const Case byName[] = {
      {"{A}", 12, "two records, same index"},
      {"{B}", 7, "single record"},
      {"{a}", std::nullopt, "names compare case-sensitively"},
      {"", std::nullopt, "empty name"},
      {"{D}", std::nullopt, "unknown name"},
  };
  for (const Case& c : byName) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FindIpv6InterfaceIndex(interfaces, c.name), c.index);
  }
  EXPECT_EQ(FindIpv6InterfaceName(interfaces, 7), "{B}") << "index shared by {B} and {C}";
  EXPECT_EQ(FindIpv6InterfaceName(interfaces, 12), "{A}");
  EXPECT_EQ(FindIpv6InterfaceName(interfaces, 0), "");
  EXPECT_EQ(FindIpv6InterfaceName(interfaces, 99), "");
}

TEST(Ipv6InterfacesTest, ScopeLinkLocalAddress) {
  const std::vector<LocalIpv6Interface> interfaces = {{"{A}", 12, "fe80::a"}};
  struct Case {
    const char* address;
    const char* name;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {"fe80::1", "{A}", "fe80::1%12", "link-local gets the adapter's index"},
      {"febf:ffff::1", "{A}", "febf:ffff::1%12", "top of fe80::/10"},
      {"fe80::1%7", "{A}", "fe80::1%7", "an existing zone is kept whatever the name"},
      {"fec0::1", "{A}", "fec0::1", "just above fe80::/10"},
      {"2001:db8::1", "{A}", "2001:db8::1", "global address"},
      {"fe80::1", "{Z}", "fe80::1", "no up adapter has the name"},
      {"fe80::1", "", "fe80::1", "no name"},
      {"", "{A}", "", "no address"},
      {"192.0.2.1", "{A}", "192.0.2.1", "IPv4 text"},
      {"fe80::zz", "{A}", "fe80::zz", "not an address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ScopeLinkLocalAddress(interfaces, c.address, c.name), c.expected);
  }
}

TEST(Ipv6InterfacesTest, BuildProbeCandidates) {
  const std::vector<LocalIpv6Interface> interfaces = {
      {"{A}", 12, "fe80::a%12"}, {"{B}", 7, "fe80::b%7"}, {"{C}", 9, "2001:db8::9"}};
  using State = Ipv6NeighborState;
  const std::vector<Ipv6Neighbor> neighbors = {
      {12, Address("fe80::1"), State::kReachable},
      {5, Address("fe80::1"), State::kReachable},  // Interface 5 is not a local one.
      {7, Address("fe80::1"), State::kStale},
      {12, Address("fe80::2"), State::kIncomplete},
      {7, Address("fe80::2"), State::kUnreachable},
      {7, Address("fe80::3"), State::kProbe},
  };
  struct Case {
    const char* why;
    std::vector<Ipv6Endpoint> resolved;
    bool neighborTable;
    std::vector<Ipv6Endpoint> expected;
  };
  const Case cases[] = {
      {"zone as a decimal index",
       {{"fe80::1%12", 15040, 0, ""}},
       true,
       {{"fe80::1%12", 15040, 12, "{A}"}}},
      {"zone as an adapter name",
       {{"fe80::1%{B}", 15040, 0, ""}},
       true,
       {{"fe80::1%7", 15040, 7, "{B}"}}},
      {"zone index no local interface has", {{"fe80::1%13", 15040, 0, ""}}, true, {}},
      {"interfaceIndex wins over the zone",
       {{"fe80::1%7", 15040, 12, ""}},
       true,
       {{"fe80::1%12", 15040, 12, "{A}"}}},
      {"unscoped link-local on two local interfaces, in table order",
       {{"fe80::1", 15040, 0, ""}},
       true,
       {{"fe80::1%12", 15040, 12, "{A}"}, {"fe80::1%7", 15040, 7, "{B}"}}},
      {"probe state is usable",
       {{"fe80::3", 15040, 0, ""}},
       true,
       {{"fe80::3%7", 15040, 7, "{B}"}}},
      {"only incomplete and unreachable rows", {{"fe80::2", 15040, 0, ""}}, true, {}},
      {"unscoped link-local without a neighbour table", {{"fe80::1", 15040, 0, ""}}, false, {}},
      {"scoped link-local needs no neighbour table",
       {{"fe80::1%12", 15040, 0, ""}},
       false,
       {{"fe80::1%12", 15040, 12, "{A}"}}},
      {"global address keeps its text, unscoped",
       {{"2001:db8::5", 15040, 9, "{C}"}},
       true,
       {{"2001:db8::5", 15040, 0, ""}}},
      {"zone dropped from a global address",
       {{"2001:db8::5%12", 15040, 0, ""}},
       true,
       {{"2001:db8::5", 15040, 0, ""}}},
      {"same address, port and interface twice",
       {{"fe80::1%12", 15040, 0, ""},
        {"fe80::1", 15040, 12, ""},
        {"2001:db8::5", 1, 0, ""},
        {"2001:db8::5", 1, 0, ""}},
       true,
       {{"fe80::1%12", 15040, 12, "{A}"}, {"2001:db8::5", 1, 0, ""}}},
      {"another port is another candidate",
       {{"2001:db8::5", 1, 0, ""}, {"2001:db8::5", 2, 0, ""}},
       true,
       {{"2001:db8::5", 1, 0, ""}, {"2001:db8::5", 2, 0, ""}}},
      {"unusable endpoints are skipped",
       {{"2001:db8::5", 0, 0, ""},
        {"::", 15040, 0, ""},
        {"ff02::1", 15040, 0, ""},
        {"192.0.2.1", 15040, 0, ""},
        {"not an address", 15040, 0, ""},
        {"", 15040, 0, ""}},
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(BuildProbeCandidates(c.resolved, interfaces,
                                   c.neighborTable ? std::optional(neighbors) : std::nullopt),
              c.expected);
  }
}

// The system's own list: every build has a loopback interface with ::1. Under Wine the
// adapters report no IPv6 index, so this also shows that the fallback index is taken.
TEST(Ipv6InterfacesTest, SystemListHasTheLoopbackAndLookupsUseIt) {
  const std::vector<LocalIpv6Interface> interfaces = ListLocalIpv6Interfaces();
  EXPECT_TRUE(std::is_sorted(interfaces.begin(), interfaces.end(),
                             [](const LocalIpv6Interface& a, const LocalIpv6Interface& b) {
                               return a.name != b.name ? a.name < b.name : a.address < b.address;
                             }));
  const auto loopback =
      std::find_if(interfaces.begin(), interfaces.end(),
                   [](const LocalIpv6Interface& entry) { return entry.address == "::1"; });
  ASSERT_NE(loopback, interfaces.end());
  EXPECT_FALSE(loopback->name.empty());
  EXPECT_NE(loopback->index, 0u);

  EXPECT_EQ(FindIpv6InterfaceIndex(loopback->name), loopback->index);
  EXPECT_EQ(FindIpv6InterfaceName(loopback->index),
            FindIpv6InterfaceName(interfaces, loopback->index));
  const std::string scoped = "fe80::1%" + std::to_string(loopback->index);
  EXPECT_EQ(ScopeLinkLocalAddress("fe80::1", loopback->name), scoped);

  const std::vector<Ipv6Endpoint> candidates = BuildProbeCandidates({{scoped, 15040, 0, ""}});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].address, scoped);
  EXPECT_EQ(candidates[0].interfaceIndex, loopback->index);
  EXPECT_EQ(candidates[0].interfaceName, FindIpv6InterfaceName(interfaces, loopback->index));
}

}  // namespace
}  // namespace Quillbay::Network
