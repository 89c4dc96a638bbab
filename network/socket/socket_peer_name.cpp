#include "network/socket/socket_peer_name.h"

#include "network/socket/socket_compat.h"

namespace Quillbay::Network {

bool ReadPeerName(SocketHandle socket, std::string& host, std::uint16_t& port) {
  sockaddr_in6 peer{};
  socklen_t length = sizeof peer;
  char hostText[INET6_ADDRSTRLEN];
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin6_family != AF_INET6 ||
      inet_ntop(AF_INET6, &peer.sin6_addr, hostText, sizeof hostText) == nullptr) {
    return false;
  }
  // The scope is written as the interface index on both builds, as Winsock's getnameinfo
  // does; glibc's would write the interface's name, which no address text of discovery or
  // of the session layer matches.
  host = hostText;
  if (peer.sin6_scope_id != 0) host += "%" + std::to_string(peer.sin6_scope_id);
  port = ntohs(peer.sin6_port);
  return true;
}

}  // namespace Quillbay::Network
