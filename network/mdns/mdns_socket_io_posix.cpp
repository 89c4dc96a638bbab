// Host: SO_REUSEPORT beside SO_REUSEADDR (Linux delivers multicast to every socket that set
// it), recvmsg with IP_PKTINFO / IPV6_PKTINFO control data, and poll.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "network/mdns/mdns_socket_io.h"

namespace Quillbay::Network {

bool AllowPortSharing(SocketHandle socket) {
  const int on = 1;
  const int fd = static_cast<int>(socket);
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

bool EnablePacketInfo(SocketHandle socket, bool ipv6) {
  const int on = 1;
  const int fd = static_cast<int>(socket);
  return ipv6 ? setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) == 0
              : setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

int ReceiveDatagram(SocketHandle socket, std::uint8_t* buffer, std::size_t size,
                    MdnsEndpoint& from) {
  sockaddr_storage source{};
  iovec part{buffer, size};
  alignas(cmsghdr) unsigned char control[256];
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t received = recvmsg(static_cast<int>(socket), &message, MSG_DONTWAIT);
  if (received < 0) return -1;
  std::uint32_t arrivalIndex = 0;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
       part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level == IPPROTO_IP && part->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(part), sizeof info);
      arrivalIndex = static_cast<std::uint32_t>(info.ipi_ifindex);
    } else if (part->cmsg_level == IPPROTO_IPV6 && part->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(part), sizeof info);
      arrivalIndex = info.ipi6_ifindex;
    }
  }
  if (!DatagramSourceFromAddress(&source, arrivalIndex, from)) return -1;
  return static_cast<int>(received);
}

bool WaitReadable(const std::vector<SocketHandle>& sockets, std::int64_t timeoutMs,
                  std::vector<bool>& readable) {
  std::vector<pollfd> entries;
  for (const SocketHandle socket : sockets)
    entries.push_back({static_cast<int>(socket), POLLIN, 0});
  const int limit = timeoutMs < 0            ? 0
                    : timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF
                                             : static_cast<int>(timeoutMs);
  int result;
  do {
    result = poll(entries.data(), entries.size(), limit);
  } while (result < 0 && errno == EINTR);
  readable.assign(sockets.size(), false);
  if (result < 0) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    readable[i] = (entries[i].revents & (POLLIN | POLLERR)) != 0;
  }
  return true;
}

}  // namespace Quillbay::Network
