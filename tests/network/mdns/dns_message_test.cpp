#include "network/mdns/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_txt.h"
#include "tests/network/support/dns_test_bytes.h"

namespace Quillbay::Network {
namespace {

using Testing::FromHex;

DnsName Name(const std::string& text) { return DnsNameFromText(text).value(); }

// A browse query with one known answer: the answer's owner name and the instance name in
// its data both point back at the question's name.
const char* const kBrowseQueryHex =
    "0000 0000 0001 0001 0000 0000"
    "0e5f7175696c6c6261792d636c6970 045f746370 056c6f63616c 00 000c 0001"
    "c00c 000c 0001 00001194 0006 03616263 c00c";

// SRV, TXT and AAAA of one instance with cache-flush bits: the host name in the SRV data
// points at "local" of the owner name, and the AAAA owner at the host name in the SRV data.
const char* const kResolveAnswerHex =
    "0000 8400 0000 0003 0000 0000"
    "03616263 0e5f7175696c6c6261792d636c6970 045f746370 056c6f63616c 00"
    "0021 8001 00000078 000d 0000 0000 3ac0 046465736b c024"
    "c00c 0010 8001 00001194 000c 0669643d616263 0464703d31"
    "c03b 001c 8001 00000078 0010 fe800000000000000000000000000001";

DnsMessage BrowseQuery() {
  DnsMessage message;
  message.questions.push_back({Name("_quillbay-clip._tcp.local"), kDnsTypePtr, kDnsClassIn, false});
  DnsRecord known;
  known.name = Name("_quillbay-clip._tcp.local");
  known.type = kDnsTypePtr;
  known.ttl = 4500;
  known.target = Name("abc._quillbay-clip._tcp.local");
  message.answers.push_back(known);
  return message;
}

DnsMessage ResolveAnswer() {
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  DnsRecord srv;
  srv.name = Name("abc._quillbay-clip._tcp.local");
  srv.type = kDnsTypeSrv;
  srv.cacheFlush = true;
  srv.ttl = 120;
  srv.port = 15040;
  srv.target = Name("desk.local");
  DnsRecord txt;
  txt.name = srv.name;
  txt.type = kDnsTypeTxt;
  txt.cacheFlush = true;
  txt.ttl = 4500;
  txt.strings = {"id=abc", "dp=1"};
  DnsRecord aaaa;
  aaaa.name = Name("desk.local");
  aaaa.type = kDnsTypeAaaa;
  aaaa.cacheFlush = true;
  aaaa.ttl = 120;
  aaaa.data = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  message.answers = {srv, txt, aaaa};
  return message;
}

TEST(DnsMessageTest, EncodesGoldenMessagesWithCompressionAndDecodesThemBack) {
  struct Case {
    const char* why;
    DnsMessage message;
    const char* hex;
  };
  const Case cases[] = {
      {"browse query with a known answer", BrowseQuery(), kBrowseQueryHex},
      {"resolve answer with SRV, TXT and AAAA", ResolveAnswer(), kResolveAnswerHex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EncodeDnsMessage(c.message), FromHex(c.hex));
    const auto decoded = DecodeDnsMessage(FromHex(c.hex));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.message);
  }
}

TEST(DnsMessageTest, KeepsQuestionAndClassBitsApart) {
  DnsMessage message;
  message.questions.push_back({Name("desk.local"), kDnsTypeAny, kDnsClassIn, true});
  const std::vector<std::uint8_t> bytes = EncodeDnsMessage(message);
  EXPECT_EQ(bytes, FromHex("0000 0000 0001 0000 0000 0000 046465736b 056c6f63616c 00 00ff 8001"));
  const auto decoded = DecodeDnsMessage(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->questions.at(0).unicastResponse);
  EXPECT_EQ(decoded->questions.at(0).qclass, kDnsClassIn);
}

TEST(DnsMessageTest, WritesAnEmptyTxtRecordAsOneEmptyString) {
  DnsRecord txt;
  txt.name = Name("a.local");
  txt.type = kDnsTypeTxt;
  EXPECT_EQ(RecordDataBytes(txt), std::vector<std::uint8_t>{0});
}

TEST(DnsMessageTest, AcceptsWhatIsOddButLegal) {
  struct Case {
    const char* why;
    const char* hex;
  };
  const Case cases[] = {
      {"TTL with the top bit set reads as 0",
       "0000 8400 0000 0001 0000 0000 0161 00 0001 0001 ffffffff 0004 0a000001"},
      {"a pointer to a pointer, both backwards",
       "0000 8400 0000 0003 0000 0000 0161 00 0001 0001 00000001 0004 0a000001"
       "0162 c00c 0001 0001 00000001 0004 0a000002 c01d 0010 0001 00000001 0000"},
      {"unknown type kept as raw data",
       "0000 8400 0000 0001 0000 0000 00 0063 0001 00000001 0002 abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(DecodeDnsMessage(FromHex(c.hex)).has_value());
  }
  const auto absurd = DecodeDnsMessage(FromHex(cases[0].hex));
  EXPECT_EQ(absurd->answers.at(0).ttl, 0u);
  const auto chained = DecodeDnsMessage(FromHex(cases[1].hex));
  EXPECT_EQ(DnsNameToText(chained->answers.at(2).name), "b.a");
}

TEST(DnsMessageTest, RefusesMalformedPackets) {
  const std::string longName = [] {
    std::string hex;
    for (int i = 0; i < 5; ++i) hex += "3f" + std::string(126, '6');  // 5 labels of 63 bytes.
    return hex + "00";
  }();
  const std::string bigTxt = [] {
    std::string hex = "0000 8400 0000 0001 0000 0000 00 0010 0001 00000001 2329";  // 9001 bytes.
    for (int i = 0; i < 9001; ++i) hex += "00";
    return hex;
  }();
  struct Case {
    const char* why;
    std::string hex;
  };
  const Case cases[] = {
      {"header cut short", "0000 0000 0001 0000 0000"},
      {"question count without a question", "0000 0000 0001 0000 0000 0000"},
      {"label runs past the end", "0000 0000 0001 0000 0000 0000 0561 6263"},
      {"name without its end", "0000 0000 0001 0000 0000 0000 0161"},
      {"pointer to itself", "0000 0000 0001 0000 0000 0000 c00c 000c 0001"},
      {"pointer forward", "0000 0000 0001 0000 0000 0000 c00e 0161 00 000c 0001"},
      {"pointer back to the start of its own name",
       "0000 8400 0000 0001 0000 0000 0161 c00c 0001 0001 00000001 0004 0a000001"},
      {"obsolete label type", "0000 0000 0001 0000 0000 0000 4061 00 000c 0001"},
      {"name over 255 bytes", "0000 0000 0001 0000 0000 0000" + longName + "000c 0001"},
      {"record data runs past the end",
       "0000 8400 0000 0001 0000 0000 00 0001 0001 00000001 0004 0a00"},
      {"A record of five bytes",
       "0000 8400 0000 0001 0000 0000 00 0001 0001 00000001 0005 0a00000102"},
      {"AAAA record of four bytes",
       "0000 8400 0000 0001 0000 0000 00 001c 0001 00000001 0004 0a000001"},
      {"SRV target runs past its data",
       "0000 8400 0000 0001 0000 0000 00 0021 0001 00000001 0008 000000003ac0 0161 00"},
      {"PTR data longer than its name",
       "0000 8400 0000 0001 0000 0000 00 000c 0001 00000001 0004 0161 00 00"},
      {"TXT string overruns its data",
       "0000 8400 0000 0001 0000 0000 00 0010 0001 00000001 0003 0561 6263"},
      {"oversized TXT record", bigTxt},
      {"record count beyond the packet",
       "0000 8400 0000 ffff 0000 0000 00 0001 0001 00000001 0004 0a000001"},
      {"bytes after the last record", "0000 8400 0000 0000 0000 0000 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(DecodeDnsMessage(FromHex(c.hex)).has_value());
  }
}

TEST(DnsMessageTest, NameTextEscapesDotsAndBackslashes) {
  const auto name = DnsNameFromText("My\\.Desk\\\\1._quillbay-clip._tcp.local.");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, (DnsName{"My.Desk\\1", "_quillbay-clip", "_tcp", "local"}));
  EXPECT_EQ(DnsNameToText(*name), "My\\.Desk\\\\1._quillbay-clip._tcp.local");
  EXPECT_TRUE(SameDnsName(*name, Name("my\\.desk\\\\1._QUILLBAY-clip._TCP.Local")));
  EXPECT_TRUE(DnsNameEndsWith(*name, Name("_TCP.local")));
  EXPECT_FALSE(DnsNameEndsWith(*name, Name("_udp.local")));

  for (const std::string& bad :
       std::vector<std::string>{"", ".", "a..b", ".a", "a\\", std::string(64, 'x') + ".local"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DnsNameFromText(bad).has_value());
  }
  EXPECT_TRUE(DnsNameFromText(std::string(63, 'x') + ".local").has_value());
}

TEST(DnsSdTxtTest, EncodesPropertiesInOrderAndRefusesBadOnes) {
  const auto strings = EncodeTxtProperties({{"id", "abc"}, {"name", "Desk"}, {"flag", ""}});
  ASSERT_TRUE(strings.has_value());
  EXPECT_EQ(*strings, (std::vector<std::string>{"id=abc", "name=Desk", "flag="}));

  struct Case {
    const char* why;
    std::vector<DnsSdTxtProperty> properties;
  };
  const Case refused[] = {
      {"empty key", {{"", "x"}}},
      {"key with =", {{"a=b", "x"}}},
      {"key with a control byte", {{"a\tb", "x"}}},
      {"repeated key in another case", {{"id", "1"}, {"ID", "2"}}},
      {"string over 255 bytes", {{"k", std::string(254, 'v')}}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(EncodeTxtProperties(c.properties).has_value());
  }
  EXPECT_TRUE(EncodeTxtProperties({{"k", std::string(253, 'v')}}).has_value());
}

TEST(DnsSdTxtTest, DecodesStringsAsRfc6763Reads) {
  const std::vector<DnsSdTxtProperty> decoded =
      DecodeTxtStrings({"id=abc", "", "=junk", "flag", "ID=second", "eq=a=b", "empty="});
  const std::vector<DnsSdTxtProperty> expected = {
      {"id", "abc"}, {"flag", ""}, {"eq", "a=b"}, {"empty", ""}};
  EXPECT_EQ(decoded, expected);
}

}  // namespace
}  // namespace Quillbay::Network
