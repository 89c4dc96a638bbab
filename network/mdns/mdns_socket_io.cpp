// The part of reading a datagram that Winsock and POSIX share: turning the source address
// into our endpoint.
#include "network/mdns/mdns_socket_io.h"

#include <cstring>

#include "network/socket/socket_compat.h"

namespace Quillbay::Network {

bool DatagramSourceFromAddress(const void* socketAddress, std::uint32_t arrivalIndex,
                               MdnsEndpoint& from) {
  sockaddr_storage source;
  std::memcpy(&source, socketAddress, sizeof source);
  from = {};
  from.interfaceIndex = arrivalIndex;
  if (source.ss_family == AF_INET6) {
    sockaddr_in6 address;
    std::memcpy(&address, &source, sizeof address);
    std::memcpy(from.address.data(), &address.sin6_addr, 16);
    from.port = ntohs(address.sin6_port);
    // Without packet information a link-local source still names its interface.
    if (from.interfaceIndex == 0) from.interfaceIndex = address.sin6_scope_id;
    return true;
  }
  if (source.ss_family == AF_INET) {
    sockaddr_in address;
    std::memcpy(&address, &source, sizeof address);
    from.ipv6 = false;
    std::memcpy(from.address.data(), &address.sin_addr, 4);
    from.port = ntohs(address.sin_port);
    return true;
  }
  return false;
}

}  // namespace Quillbay::Network
