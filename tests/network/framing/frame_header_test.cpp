#include "network/framing/frame_header.h"

#include <gtest/gtest.h>

#include <array>

namespace Quillbay::Network {
namespace {

std::array<std::uint8_t, 8> Header(std::uint32_t length, std::uint32_t type) {
  return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8),  static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(type >> 24),   static_cast<std::uint8_t>(type >> 16),
          static_cast<std::uint8_t>(type >> 8),    static_cast<std::uint8_t>(type)};
}

TEST(FrameHeaderTest, LengthLimits) {
  struct Case {
    std::uint32_t length;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {0, false, "zero wraps below the header size"},
      {7, false, "shorter than the header itself"},
      {8, true, "empty payload"},
      {134'217'741, true, "largest accepted frame"},
      {134'217'742, false, "one byte over the limit"},
      {0xFFFFFFFF, false, "largest u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto bytes = Header(c.length, 0x434C4950);
    FrameHeader header;
    EXPECT_EQ(ParseFrameHeader(bytes.data(), bytes.size(), header), c.ok);
    // The fields are read even when the length is refused.
    EXPECT_EQ(header.length, c.length);
    EXPECT_EQ(header.type, 0x434C4950u);
  }
}

TEST(FrameHeaderTest, ShortOrNullInputLeavesHeaderUntouched) {
  const auto bytes = Header(8, 1);
  FrameHeader header{.length = 77, .type = 99};
  EXPECT_FALSE(ParseFrameHeader(bytes.data(), 7, header));
  EXPECT_FALSE(ParseFrameHeader(nullptr, 8, header));
  EXPECT_EQ(header.length, 77u);
  EXPECT_EQ(header.type, 99u);
}

}  // namespace
}  // namespace Quillbay::Network
