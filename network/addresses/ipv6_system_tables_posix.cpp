// Host stand-in: getifaddrs and if_nametoindex for the adapters' IPv6 addresses, and an
// rtnetlink RTM_GETNEIGH dump for the neighbour table.
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "network/addresses/ipv6_neighbor_dump_posix.h"
#include "network/addresses/ipv6_system_tables.h"

namespace Quillbay::Network {
namespace {

constexpr std::size_t kHostTextBytes = NI_MAXHOST;
// A neighbour dump arrives in datagrams of at most a page or two; 64 KiB holds any of them.
constexpr std::size_t kReceiveBufferBytes = 65'536;
// The kernel answers a dump at once; the limit only keeps a broken netlink from hanging us.
constexpr time_t kReceiveTimeoutSeconds = 2;

constexpr std::size_t Align4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

Ipv6NeighborState StateFromNud(std::uint16_t nud) {
  // Entries that need no resolution (NOARP) are as usable as permanent ones.
  if (nud & (NUD_PERMANENT | NUD_NOARP)) return Ipv6NeighborState::kPermanent;
  if (nud & NUD_REACHABLE) return Ipv6NeighborState::kReachable;
  if (nud & NUD_STALE) return Ipv6NeighborState::kStale;
  if (nud & NUD_DELAY) return Ipv6NeighborState::kDelay;
  if (nud & NUD_PROBE) return Ipv6NeighborState::kProbe;
  if (nud & NUD_INCOMPLETE) return Ipv6NeighborState::kIncomplete;
  return Ipv6NeighborState::kUnreachable;  // NUD_FAILED, NUD_NONE.
}

void ParseNeighborMessage(const std::uint8_t* data, std::size_t size,
                          std::vector<Ipv6Neighbor>& rows) {
  ndmsg header;
  if (size < sizeof header) return;
  std::memcpy(&header, data, sizeof header);
  if (header.ndm_family != AF_INET6 || header.ndm_ifindex <= 0) return;
  std::size_t offset = Align4(sizeof header);
  while (offset + sizeof(rtattr) <= size) {
    rtattr attribute;
    std::memcpy(&attribute, data + offset, sizeof attribute);
    if (attribute.rta_len < sizeof attribute || attribute.rta_len > size - offset) return;
    if (attribute.rta_type == NDA_DST && attribute.rta_len == sizeof attribute + 16) {
      Ipv6Neighbor neighbor;
      neighbor.interfaceIndex = static_cast<std::uint32_t>(header.ndm_ifindex);
      std::memcpy(neighbor.address.data(), data + offset + sizeof attribute, 16);
      neighbor.state = StateFromNud(header.ndm_state);
      rows.push_back(neighbor);
      return;
    }
    offset += Align4(attribute.rta_len);
  }
}

}  // namespace

NeighborDumpStatus ParseNeighborDump(const std::uint8_t* data, std::size_t size,
                                     std::vector<Ipv6Neighbor>& rows) {
  std::size_t offset = 0;
  while (offset < size) {
    nlmsghdr header;
    if (size - offset < sizeof header) return NeighborDumpStatus::kFailed;
    std::memcpy(&header, data + offset, sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - offset) {
      return NeighborDumpStatus::kFailed;
    }
    if (header.nlmsg_type == NLMSG_DONE) return NeighborDumpStatus::kDone;
    if (header.nlmsg_type == NLMSG_ERROR) return NeighborDumpStatus::kFailed;
    if (header.nlmsg_type == RTM_NEWNEIGH) {
      const std::size_t body = Align4(sizeof header);
      if (header.nlmsg_len > body) {
        ParseNeighborMessage(data + offset + body, header.nlmsg_len - body, rows);
      }
    }
    offset += Align4(header.nlmsg_len);
  }
  return NeighborDumpStatus::kMore;
}

std::vector<AdapterIpv6Address> ReadAdapterIpv6Addresses() {
  std::vector<AdapterIpv6Address> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    AdapterIpv6Address address;
    address.adapterName = entry->ifa_name != nullptr ? entry->ifa_name : "";
    address.interfaceIndex = address.adapterName.empty() ? 0 : if_nametoindex(entry->ifa_name);
    char host[kHostTextBytes] = {};
    if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in6), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) == 0) {
      address.address = host;
    }
    // IFF_RUNNING is the operational state (carrier up), the counterpart of IfOperStatusUp.
    address.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
    addresses.push_back(std::move(address));
  }
  freeifaddrs(list);
  return addresses;
}

std::optional<std::vector<Ipv6Neighbor>> ReadIpv6NeighborTable() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return std::nullopt;
  const timeval timeout{kReceiveTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ndm_family = AF_INET6;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;

  std::optional<std::vector<Ipv6Neighbor>> table;
  if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(request.header.nlmsg_len)) {
    std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
    std::vector<Ipv6Neighbor> rows;
    for (;;) {
      const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
      if (received <= 0) break;
      const NeighborDumpStatus status =
          ParseNeighborDump(buffer.data(), static_cast<std::size_t>(received), rows);
      if (status == NeighborDumpStatus::kFailed) break;
      if (status == NeighborDumpStatus::kDone) {
        table = std::move(rows);
        break;
      }
    }
  }
  close(fd);
  return table;
}

}  // namespace Quillbay::Network
