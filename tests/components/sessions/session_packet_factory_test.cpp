#include "components/sessions/session_packet_factory.h"

#include <gtest/gtest.h>

#include "network/framing/four_cc.h"
#include "network/framing/packet.h"

namespace Quillbay::Components {
namespace {

using Network::FourCC;

TEST(SessionPacketFactoryTest, FrameLimitPerType) {
  struct Case {
    std::uint32_t type;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {FourCC("FDAT"), 262217},
      {FourCC("FCAP"), 1048576},
      {FourCC("FHOL"), 1048576},
      {FourCC("FOPN"), 1048576},
      {FourCC("FAK2"), 1048576},
      {FourCC("CLIP"), 134217741},
      {FourCC("DHLO"), 134217741},
      {FourCC("PING"), 134217741},
      {FourCC("SETT"), 134217741},
      {FourCC("FDAX"), 134217741},
      {0, 134217741},
  };
  const auto factory = MakeSessionPacketFactory();
  for (const Case& c : cases) {
    SCOPED_TRACE(Network::FourCCText(c.type));
    EXPECT_EQ(factory->MaxFrameLength(c.type), c.limit);
  }
}

TEST(SessionPacketFactoryTest, EveryFrameArrivesAsRawBytes) {
  const auto factory = MakeSessionPacketFactory();
  const std::uint8_t payload[] = {0, 0, 0, 1, 1, 'x'};
  const std::unique_ptr<Network::Packet> packet =
      factory->Create(FourCC("CLIP"), payload, sizeof payload);
  const auto* raw = dynamic_cast<const Network::RawPacket*>(packet.get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Payload(), std::vector<std::uint8_t>(std::begin(payload), std::end(payload)));
}

}  // namespace
}  // namespace Quillbay::Components
