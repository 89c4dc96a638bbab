#include "components/files/channel/file_channel_steps.h"

#include <gtest/gtest.h>

#include "components/files/protocol/file_transfer_packet.h"
#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FileChannelStepsTest, EndpointTextGivesAddressAndScope) {
  struct Case {
    const char* host;
    std::uint16_t code;  // 0 when the text is accepted.
    std::uint32_t scope;
    const char* why;
  };
  const Case cases[] = {
      {"::1", 0, 0, "loopback without a scope"},
      {"fe80::1%12", 0, 12, "link-local with its interface"},
      {"fe80::1%12abc", 0, 12, "the leading digits are the scope"},
      {"fe80::1%4294967295", 0, 4294967295u, "the largest scope id"},
      {"fe80::1%", 5, 0, "a percent sign with no digit"},
      {"fe80::1%eth0", 5, 0, "an interface name is no scope id"},
      {"fe80::1%4294967296", 5, 0, "beyond 32 bits"},
      {"fe80::1%%1", 5, 0, "a second percent sign"},
      {"127.0.0.1", 11, 0, "IPv4 text"},
      {"", 11, 0, "nothing"},
      {"peer.local", 11, 0, "a name, not an address"},
      {"%1", 11, 0, "a scope without an address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const Result<ChannelEndpoint> endpoint = ParseChannelEndpoint(c.host);
    if (c.code == 0) {
      ASSERT_TRUE(Succeeded(endpoint)) << c.why;
      EXPECT_EQ(endpoint.value->scopeId, c.scope) << c.why;
    } else {
      ExpectError(endpoint, c.code, c.code == 5 ? "invalid IPv6 scope" : "invalid IPv6 peer");
    }
  }
  const Result<ChannelEndpoint> loopback = ParseChannelEndpoint("::1");
  ASSERT_TRUE(Succeeded(loopback));
  EXPECT_EQ(loopback.value->address,
            (Network::Ipv6Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(FileChannelStepsTest, CancelComesBeforeTheDeadline) {
  const Clock::time_point now = Clock::now();
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(Succeeded(CheckChannelWait(cancel, now + std::chrono::milliseconds(1), now)));
  ExpectError(CheckChannelWait(cancel, now, now), 10, "file channel timed out");
  cancel = true;
  ExpectError(CheckChannelWait(cancel, now - std::chrono::seconds(1), now), 12,
              "transfer cancelled");
}

std::vector<std::uint8_t> Header(std::uint32_t length, std::uint32_t type) {
  std::vector<std::uint8_t> header = BuildFileFrame(type, {});
  header[0] = static_cast<std::uint8_t>(length >> 24);
  header[1] = static_cast<std::uint8_t>(length >> 16);
  header[2] = static_cast<std::uint8_t>(length >> 8);
  header[3] = static_cast<std::uint8_t>(length);
  return header;
}

TEST(FileChannelStepsTest, FrameHeaderBoundsDependOnTheType) {
  struct Case {
    std::uint32_t length;
    std::uint32_t type;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {57, FileTransferType::kHold, true, "header and the smallest payload"},
      {56, FileTransferType::kHold, false, "shorter than version and ids"},
      {8, FileTransferType::kHold, false, "a bare header"},
      {262217, FileTransferType::kData, true, "the largest data frame"},
      {262218, FileTransferType::kData, false, "one byte over the data limit"},
      {1048576, FileTransferType::kMetadata, true, "the largest control frame"},
      {1048577, FileTransferType::kMetadata, false, "one byte over the control limit"},
      {0xFFFFFFFF, FileTransferType::kOpen, false, "the largest length"},
      {100, Network::FourCC("CLIP"), false, "not a file-transfer type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::uint8_t> bytes = Header(c.length, c.type);
    const Result<FileFrameHeader> header = CheckFileFrameHeader(bytes.data());
    if (c.ok) {
      ASSERT_TRUE(Succeeded(header));
      EXPECT_EQ(header.value->length, c.length);
      EXPECT_EQ(header.value->type, c.type);
    } else {
      ExpectError(header, 11, "invalid file frame header");
    }
  }
}

TEST(FileChannelStepsTest, FrameIsLengthTypeAndPayload) {
  const std::vector<std::uint8_t> frame = BuildFileFrame(FileTransferType::kDone, {7, 8, 9});
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{0, 0, 0, 11, 'F', 'D', 'O', 'N', 7, 8, 9}));
}

TEST(FileChannelStepsTest, RefusedPacketTextNamesVersionAndReason) {
  EXPECT_EQ(RejectedPacketText(FileTransferType::kEnd, {3, 1}, "unsupported protocol version"),
            "packet=FEND type=1178947140 payloadBytes=2 frameBytes=10 version=3 "
            "reason=unsupported protocol version");
  EXPECT_EQ(RejectedPacketText(FileTransferType::kEnd, {}, "x"),
            "packet=FEND type=1178947140 payloadBytes=0 frameBytes=8 version=missing reason=x");
}

}  // namespace
}  // namespace Quillbay::Components::Files
