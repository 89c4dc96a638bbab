#include "network/addresses/ipv6_address.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay::Network {
namespace {

TEST(Ipv6AddressTest, ParseAcceptsOnlyPlainIpv6Text) {
  struct Case {
    std::string text;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {"::1", true, "loopback"},
      {"fe80::1", true, "link-local"},
      {"::ffff:192.0.2.1", true, "IPv4-mapped IPv6"},
      {"fe80::1%12", false, "a zone is split off first"},
      {"192.0.2.1", false, "IPv4 text"},
      {"", false, "empty"},
      {std::string("::1\0junk", 8), false, "embedded NUL"},
      {"1:2:3:4:5:6:7:8:9", false, "nine groups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseIpv6Address(c.text).has_value(), c.ok);
  }
  const Ipv6Bytes loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(ParseIpv6Address("::1"), loopback);
}

TEST(Ipv6AddressTest, ZoneIndexIsPlainDecimalWithinThirtyTwoBits) {
  struct Case {
    const char* zone;
    std::optional<std::uint32_t> index;
    const char* why;
  };
  const Case cases[] = {
      {"12", 12, "index"},
      {"0", 0, "zero is a number; callers treat it as no index"},
      {"4294967295", 4294967295u, "largest u32"},
      {"4294967296", std::nullopt, "one past u32 must not wrap to 0"},
      {"-1", std::nullopt, "a sign would wrap to the largest index"},
      {"+12", std::nullopt, "sign"},
      {" 12", std::nullopt, "leading space"},
      {"12a", std::nullopt, "not consumed whole"},
      {"eth0", std::nullopt, "an adapter name"},
      {"", std::nullopt, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseZoneIndex(c.zone), c.index);
  }
}

TEST(Ipv6AddressTest, SplitAtTheFirstPercent) {
  const ScopedAddressText scoped = SplitScopedAddress("fe80::1%eth0%x");
  EXPECT_EQ(scoped.host, "fe80::1");
  EXPECT_EQ(scoped.zone, "eth0%x");
  EXPECT_TRUE(scoped.hasZone);
  const ScopedAddressText emptyZone = SplitScopedAddress("fe80::1%");
  EXPECT_EQ(emptyZone.host, "fe80::1");
  EXPECT_TRUE(emptyZone.hasZone);
  EXPECT_FALSE(SplitScopedAddress("fe80::1").hasZone);
}

}  // namespace
}  // namespace Quillbay::Network
