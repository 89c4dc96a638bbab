#include "network/socket/socket_peer_name.h"

#include <cstdlib>

#include "network/socket/socket_compat.h"

namespace Quillbay::Network {

bool ReadPeerName(SocketHandle socket, std::string& host, std::uint16_t& port) {
  sockaddr_in6 peer{};
  socklen_t length = sizeof peer;
  char hostText[1025];
  char serviceText[32];
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, hostText, sizeof hostText,
                  serviceText, sizeof serviceText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  host = hostText;
  port = static_cast<std::uint16_t>(std::strtoul(serviceText, nullptr, 10));
  return true;
}

}  // namespace Quillbay::Network
