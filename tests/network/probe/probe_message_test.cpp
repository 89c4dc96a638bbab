#include "network/probe/probe_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/base/byte_order.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Payload(std::uint32_t magic, std::uint32_t version, std::uint32_t length,
              const std::string& text) {
  Bytes bytes;
  AppendBigEndian32(bytes, magic);
  AppendBigEndian32(bytes, version);
  AppendBigEndian32(bytes, 0x01020304);
  AppendBigEndian32(bytes, 0x05060708);
  AppendBigEndian32(bytes, length);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST(ProbeMessageTest, EncodesTheWorkedExample) {
  const Bytes expected = {0x42, 0x44, 0x50, 0x42, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63};
  EXPECT_EQ(EncodeProbeMessage(4'294'967'298u, "abc"), expected);

  ProbeMessage decoded;
  ASSERT_TRUE(DecodeProbeMessage(expected, decoded));
  EXPECT_EQ(decoded, (ProbeMessage{4'294'967'298u, "abc"}));
}

TEST(ProbeMessageTest, RoundTripsTheTextLengthLimitsAndTheWholeId) {
  for (const std::size_t length : {std::size_t{1}, std::size_t{256}}) {
    SCOPED_TRACE(length);
    const ProbeMessage message{0xFEDCBA9876543210u, std::string(length, 'q')};
    const Bytes payload = EncodeProbeMessage(message.id, message.instanceId);
    EXPECT_EQ(payload.size(), 20 + length);
    ProbeMessage decoded;
    ASSERT_TRUE(DecodeProbeMessage(payload, decoded));
    EXPECT_EQ(decoded, message);
  }
}

TEST(ProbeMessageTest, EncodeRefusesEmptyAndOverlongText) {
  EXPECT_TRUE(EncodeProbeMessage(1, "").empty());
  EXPECT_TRUE(EncodeProbeMessage(1, std::string(257, 'q')).empty());
  EXPECT_TRUE(EncodeProbeFrame(kProbeRequestType, 1, "").empty());
}

TEST(ProbeMessageTest, DecodeRefusesMalformedPayloadsAndLeavesTheTargetAlone) {
  Bytes trailing = Payload(kProbeMagic, 1, 3, "abc");
  trailing.push_back(0);
  const Bytes valid = Payload(kProbeMagic, 1, 3, "abc");
  struct Case {
    Bytes payload;
    const char* why;
  };
  const Case cases[] = {
      {trailing, "one trailing byte"},
      {Bytes(valid.begin(), valid.end() - 1), "one byte short"},
      {Bytes(valid.begin(), valid.begin() + 19), "shorter than the fixed part"},
      {{}, "empty"},
      {Payload(FourCC("BDPC"), 1, 3, "abc"), "wrong magic"},
      {Payload(kProbeMagic, 2, 3, "abc"), "version 2"},
      {Payload(kProbeMagic, 0, 3, "abc"), "version 0"},
      {Payload(kProbeMagic, 1, 0, ""), "text length 0"},
      {Payload(kProbeMagic, 1, 257, std::string(257, 'q')), "text length 257"},
      {Payload(kProbeMagic, 1, 0xFFFFFFFF, "abc"), "text length that would wrap a 32-bit sum"},
      {Payload(kProbeMagic, 1, 2, "\xC3\x28"), "invalid UTF-8"},
      {Payload(kProbeMagic, 1, 3, "\xED\xA0\x80"), "UTF-8 encoded surrogate"},
      {Payload(kProbeMagic, 1, 1, "\xE2"), "truncated UTF-8 sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProbeMessage target{7, "kept"};
    EXPECT_FALSE(DecodeProbeMessage(c.payload, target));
    EXPECT_EQ(target, (ProbeMessage{7, "kept"}));
  }
  ProbeMessage target;
  EXPECT_FALSE(DecodeProbeMessage(nullptr, 23, target));
}

TEST(ProbeMessageTest, FrameCarriesTheMessageBehindTheHeader) {
  const Bytes frame = EncodeProbeFrame(kProbeRequestType, 4'294'967'298u, "abc");
  ASSERT_EQ(frame.size(), 31u);
  EXPECT_EQ(ReadBigEndian32(frame.data()), 31u);
  EXPECT_EQ(ReadBigEndian32(frame.data() + 4), 0x42445051u);
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.end()), EncodeProbeMessage(4'294'967'298u, "abc"));
  EXPECT_EQ(kProbeResponseType, 0x42445052u);
}

}  // namespace
}  // namespace Quillbay::Network
