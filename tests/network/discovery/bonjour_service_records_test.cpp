#include "network/discovery/bonjour_service_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/addresses/ip_address_text.h"

namespace Quillbay::Network {
namespace {

TEST(BonjourServiceRecordsTest, PublishesTheNineTxtPropertiesInTheirOrder) {
  BonjourServiceConfig config;
  config.instanceId = "abc";
  config.name = "Desk";
  config.w = 1920;
  config.h = 1080;
  config.os = 4;
  EXPECT_EQ(BuildServiceInstanceName("abc"), "abc._quillbay-clip._tcp.local");
  const std::vector<DnsSdTxtProperty> expected = {
      {"id", "abc"}, {"name", "Desk"}, {"w", "1920"}, {"h", "1080"},   {"os", "4"},
      {"dp", "1"},   {"tls", "1"},     {"pair", "1"}, {"dhello", "1"},
  };
  EXPECT_EQ(BuildServiceTxt(config), expected);

  // Zero and the defaults are plain decimal, and an empty name is still published.
  const std::vector<DnsSdTxtProperty> defaults = BuildServiceTxt(BonjourServiceConfig{});
  ASSERT_EQ(defaults.size(), 9u);
  EXPECT_EQ(defaults[1].value, "");
  EXPECT_EQ(defaults[2].value, "0");
  EXPECT_EQ(defaults[4].value, "4");
}

TEST(BonjourServiceRecordsTest, InstanceLabel) {
  struct Case {
    std::string name;
    std::string label;
    const char* why;
  };
  const Case cases[] = {
      {"abc._quillbay-clip._tcp.local", "abc", "plain"},
      {"abc._QUILLBAY-CLIP._TCP.LOCAL.", "abc", "type in capitals and a trailing dot"},
      {"abc._quillbay-clip._tcp.local...", "abc", "every trailing dot goes"},
      {"a.b._quillbay-clip._tcp.local", "a.b", "the label may hold dots"},
      {"_quillbay-clip._tcp.local", "", "the bare type"},
      {"._quillbay-clip._tcp.local", "", "the suffix with its dot and nothing before it"},
      {"abc._other._tcp.local", "", "another type"},
      {"abc_quillbay-clip._tcp.local", "", "no dot between label and type"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(InstanceLabelFromServiceName(c.name), c.label) << c.name;
  }
}

TEST(BonjourServiceRecordsTest, TxtValueKeysIgnoreCaseAndTheFirstMatchWins) {
  DnsSdInstance instance;
  instance.txt = {{"Tls", "1"}, {"TLS", "0"}, {"name", ""}, {"PAIR", "yes"}};
  EXPECT_EQ(FindTxtValue(instance, "tls"), "1");
  EXPECT_EQ(FindTxtValue(instance, "pair"), "yes");
  EXPECT_EQ(FindTxtValue(instance, "name"), "");
  EXPECT_EQ(FindTxtValue(instance, "dhello"), "");
  EXPECT_EQ(FindTxtValue(instance, "tl"), "") << "a prefix of a key is not the key";
}

TEST(BonjourServiceRecordsTest, TxtNumbersReadAsWcstoulReadsThem) {
  struct Case {
    std::string text;
    std::uint32_t value;
    const char* why;
  };
  const Case cases[] = {
      {"", 0, "empty"},
      {"12", 12, "plain"},
      {"007", 7, "leading zeros"},
      {" 7", 7, "leading space skipped"},
      {"\t\n9", 9, "leading tab and newline skipped"},
      {"+7", 7, "plus sign"},
      {"-1", 4294967295u, "minus negates modulo 2^32"},
      {"4294967295", 4294967295u, "largest value"},
      {"4294967296", 4294967295u, "overflow saturates"},
      {"99999999999999999999999", 4294967295u, "far overflow saturates"},
      {"12a", 0, "characters after the number"},
      {"7 ", 0, "trailing space is a character after the number"},
      {"x", 0, "no digits"},
      {"-", 0, "sign without digits"},
      {" ", 0, "space only"},
      {"0x10", 0, "base 10 only"},
      {std::string("1\0", 2), 0, "an embedded NUL is a character after the number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseTxtUnsigned(c.text), c.value);
  }
}

TEST(BonjourServiceRecordsTest, DescribesAResolvedInstance) {
  DnsSdInstance instance;
  instance.instanceName = "abc._quillbay-clip._tcp.local";
  instance.hostName = "desk.local";
  instance.port = 15040;
  instance.priority = 1;
  instance.weight = 2;
  instance.ipv4 = Ipv4Bytes{192, 0, 2, 1};
  instance.ipv6 = ParseIpv6Address("fe80::1");
  instance.interfaceIndex = 12;
  EXPECT_EQ(DescribeServiceInstance(instance),
            "SRV owner=abc._quillbay-clip._tcp.local target=desk.local port=15040 priority=1 "
            "weight=2 A=192.0.2.1 AAAA=fe80::1 interface=12");
  EXPECT_EQ(DescribeServiceInstance(DnsSdInstance{}),
            "SRV owner=<none> target=<none> port=0 priority=0 weight=0 A=<none> AAAA=<none> "
            "interface=0");
}

}  // namespace
}  // namespace Quillbay::Network
