#include "network/framing/payload_recycler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/framing/four_cc.h"
#include "network/framing/packet.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The receive path in small: take the buffer, fill it, hand it to a packet, let the packet go.
std::unique_ptr<RawPacket> Received(const std::shared_ptr<PayloadRecycler>& recycler,
                                    std::size_t size) {
  Bytes buffer = recycler->Take();
  buffer.assign(size, 1);
  auto packet = std::make_unique<RawPacket>(FourCC("FDAT"), std::move(buffer));
  packet->ReturnPayloadTo(recycler);
  return packet;
}

TEST(PayloadRecyclerTest, APacketGivesItsBufferBackWhenItGoes) {
  const auto recycler = std::make_shared<PayloadRecycler>(1 << 20);
  auto packet = Received(recycler, 300'000);
  const std::uint8_t* bytes = packet->Payload().data();
  EXPECT_EQ(recycler->Take().capacity(), 0u) << "nothing kept while the packet holds it";
  packet.reset();  // On any thread, as the session worker does.

  const Bytes again = recycler->Take();
  EXPECT_EQ(again.data(), bytes) << "the same memory, for the next frame";
  EXPECT_EQ(again.size(), 300'000u) << "its bytes kept, to be read over without a zero-fill";
  EXPECT_GE(again.capacity(), 300'000u);
}

TEST(PayloadRecyclerTest, KeepsOneBufferOfBoundedSize) {
  const auto recycler = std::make_shared<PayloadRecycler>(1 << 20);
  {
    auto first = Received(recycler, 1000);
    auto second = Received(recycler, 2000);  // The recycler had nothing to give.
  }
  EXPECT_GT(recycler->Take().capacity(), 0u);
  EXPECT_EQ(recycler->Take().capacity(), 0u) << "one kept at most";

  Received(recycler, (1 << 20) + 1).reset();
  EXPECT_EQ(recycler->Take().capacity(), 0u) << "a buffer above the cap is not kept idle";
}

}  // namespace
}  // namespace Quillbay::Network
