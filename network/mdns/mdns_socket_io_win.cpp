// Win32: WSARecvMsg (an extension function fetched through WSAIoctl) for the arrival
// interface, and select. Where WSARecvMsg is missing, recvfrom still delivers the datagram
// and the interface stays unknown (0).
#include <cstring>

#include "network/mdns/mdns_socket_io.h"
#include "network/socket/socket_compat.h"
// mswsock.h needs the Winsock types from socket_compat.h first.
#include <mswsock.h>

namespace Quillbay::Network {
namespace {

LPFN_WSARECVMSG FindRecvMsg(SOCKET socket) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD bytes = 0;
  if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
               sizeof function, &bytes, nullptr, nullptr) != 0) {
    return nullptr;
  }
  return function;
}

}  // namespace

bool AllowPortSharing(SocketHandle socket) {
  const DWORD on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0;
}

bool EnablePacketInfo(SocketHandle socket, bool ipv6) {
  const DWORD on = 1;
  return ipv6 ? setsockopt(socket, IPPROTO_IPV6, IPV6_PKTINFO, reinterpret_cast<const char*>(&on),
                           sizeof on) == 0
              : setsockopt(socket, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on),
                           sizeof on) == 0;
}

int ReceiveDatagram(SocketHandle socket, std::uint8_t* buffer, std::size_t size,
                    MdnsEndpoint& from) {
  sockaddr_storage source{};
  int sourceLength = sizeof source;
  int received = -1;
  std::uint32_t interfaceIndex = 0;
  static const LPFN_WSARECVMSG recvMsg = FindRecvMsg(socket);
  if (recvMsg != nullptr) {
    WSABUF part{static_cast<ULONG>(size), reinterpret_cast<char*>(buffer)};
    alignas(WSACMSGHDR) char control[256];
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&source);
    message.namelen = sourceLength;
    message.lpBuffers = &part;
    message.dwBufferCount = 1;
    message.Control = {sizeof control, control};
    DWORD bytes = 0;
    if (recvMsg(socket, &message, &bytes, nullptr, nullptr) != 0) return -1;
    received = static_cast<int>(bytes);
    for (WSACMSGHDR* item = WSA_CMSG_FIRSTHDR(&message); item != nullptr;
         item = WSA_CMSG_NXTHDR(&message, item)) {
      if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(item), sizeof info);
        interfaceIndex = info.ipi_ifindex;
      } else if (item->cmsg_level == IPPROTO_IPV6 && item->cmsg_type == IPV6_PKTINFO) {
        IN6_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(item), sizeof info);
        interfaceIndex = info.ipi6_ifindex;
      }
    }
  } else {
    received = recvfrom(socket, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0,
                        reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (received < 0) return -1;
  }
  if (!DatagramSourceFromAddress(&source, interfaceIndex, from)) return -1;
  return received;
}

bool WaitReadable(const std::vector<SocketHandle>& sockets, std::int64_t timeoutMs,
                  std::vector<bool>& readable) {
  fd_set ready;
  FD_ZERO(&ready);
  for (const SocketHandle socket : sockets) FD_SET(socket, &ready);
  if (timeoutMs < 0) timeoutMs = 0;
  timeval timeout{static_cast<long>(timeoutMs / 1000),
                  static_cast<long>((timeoutMs % 1000) * 1000)};
  const int result = select(0, &ready, nullptr, nullptr, &timeout);
  readable.assign(sockets.size(), false);
  if (result == SOCKET_ERROR) return false;
  for (std::size_t i = 0; i < sockets.size(); ++i) readable[i] = FD_ISSET(sockets[i], &ready) != 0;
  return true;
}

}  // namespace Quillbay::Network
