#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/addresses/ipv6_interfaces.h"
#include "network/addresses/ipv6_neighbor_dump_posix.h"
#include "network/addresses/ipv6_system_tables.h"

namespace Quillbay::Network {
namespace {

// Builds rtnetlink datagrams the way the kernel lays them out (4-byte aligned).
class DumpBuilder {
 public:
  DumpBuilder& Neighbor(std::uint8_t family, int ifindex, std::uint16_t state,
                        const std::vector<std::uint8_t>& destination) {
    std::vector<std::uint8_t> body(sizeof(ndmsg));
    ndmsg header{};
    header.ndm_family = family;
    header.ndm_ifindex = ifindex;
    header.ndm_state = state;
    std::memcpy(body.data(), &header, sizeof header);
    Attribute(body, NDA_LLADDR, {0x02, 0, 0, 0, 0, 1});  // Skipped on the way to NDA_DST.
    Attribute(body, NDA_DST, destination);
    return Message(RTM_NEWNEIGH, body);
  }
  DumpBuilder& Message(std::uint16_t type, const std::vector<std::uint8_t>& body) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + body.size());
    header.nlmsg_type = type;
    const std::size_t at = bytes.size();
    bytes.resize(at + ((header.nlmsg_len + 3) & ~3u));
    std::memcpy(bytes.data() + at, &header, sizeof header);
    std::copy(body.begin(), body.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof header));
    return *this;
  }
  std::vector<std::uint8_t> bytes;

 private:
  static void Attribute(std::vector<std::uint8_t>& body, std::uint16_t type,
                        const std::vector<std::uint8_t>& value) {
    rtattr attribute{static_cast<unsigned short>(sizeof(rtattr) + value.size()), type};
    const std::size_t at = body.size();
    body.resize(at + ((attribute.rta_len + 3u) & ~3u));
    std::memcpy(body.data() + at, &attribute, sizeof attribute);
    std::copy(value.begin(), value.end(),
              body.begin() + static_cast<std::ptrdiff_t>(at + sizeof attribute));
  }
};

std::vector<std::uint8_t> Bytes(const char* text) {
  const Ipv6Bytes address = ParseIpv6Address(text).value();
  return {address.begin(), address.end()};
}

TEST(Ipv6SystemTablesPosixTest, NeighborDumpKeepsIpv6RowsAndMapsStates) {
  DumpBuilder dump;
  dump.Neighbor(AF_INET6, 4, NUD_REACHABLE, Bytes("fe80::1"))
      .Neighbor(AF_INET, 4, NUD_REACHABLE, {192, 0, 2, 1})  // Another family.
      .Neighbor(AF_INET6, 4, NUD_STALE, {1, 2, 3})          // Destination of the wrong size.
      .Neighbor(AF_INET6, 2, NUD_FAILED, Bytes("fe80::2"))
      .Neighbor(AF_INET6, 2, NUD_NOARP, Bytes("ff02::1"))
      .Neighbor(AF_INET6, 3, NUD_DELAY, Bytes("fe80::3"));
  std::vector<Ipv6Neighbor> rows;
  EXPECT_EQ(ParseNeighborDump(dump.bytes.data(), dump.bytes.size(), rows),
            NeighborDumpStatus::kMore);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].interfaceIndex, 4u);
  EXPECT_EQ(rows[0].address, ParseIpv6Address("fe80::1"));
  EXPECT_EQ(rows[0].state, Ipv6NeighborState::kReachable);
  EXPECT_EQ(rows[1].state, Ipv6NeighborState::kUnreachable);
  EXPECT_EQ(rows[2].state, Ipv6NeighborState::kPermanent);
  EXPECT_EQ(rows[3].state, Ipv6NeighborState::kDelay);
  EXPECT_EQ(rows[3].interfaceIndex, 3u);

  rows.clear();
  dump.Message(NLMSG_DONE, {0, 0, 0, 0});
  EXPECT_EQ(ParseNeighborDump(dump.bytes.data(), dump.bytes.size(), rows),
            NeighborDumpStatus::kDone);
  EXPECT_EQ(rows.size(), 4u);
}

TEST(Ipv6SystemTablesPosixTest, NeighborDumpRefusesErrorsAndTruncatedMessages) {
  DumpBuilder error;
  error.Message(NLMSG_ERROR, std::vector<std::uint8_t>(sizeof(nlmsgerr)));
  std::vector<Ipv6Neighbor> rows;
  EXPECT_EQ(ParseNeighborDump(error.bytes.data(), error.bytes.size(), rows),
            NeighborDumpStatus::kFailed);

  DumpBuilder dump;
  dump.Neighbor(AF_INET6, 4, NUD_REACHABLE, Bytes("fe80::1"));
  for (std::size_t size = 1; size < dump.bytes.size(); ++size) {
    SCOPED_TRACE(size);
    rows.clear();
    EXPECT_EQ(ParseNeighborDump(dump.bytes.data(), size, rows), NeighborDumpStatus::kFailed);
    EXPECT_TRUE(rows.empty());
  }
}

TEST(Ipv6SystemTablesPosixTest, KernelTablesAreRead) {
  EXPECT_TRUE(ReadIpv6NeighborTable().has_value()) << "the rtnetlink dump did not complete";
  const std::vector<LocalIpv6Interface> interfaces = ListLocalIpv6Interfaces();
  const LocalIpv6Interface loopback{"lo", if_nametoindex("lo"), "::1"};
  EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), loopback), interfaces.end());
}

}  // namespace
}  // namespace Quillbay::Network
