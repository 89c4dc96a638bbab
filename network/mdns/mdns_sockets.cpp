#include "network/mdns/mdns_sockets.h"

#include <algorithm>
#include <cstring>

#include "network/mdns/mdns_socket_io.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

// RFC 6762 17: a multicast DNS packet may be up to 9000 bytes; a larger one is cut and
// then refused by the decoder.
constexpr std::size_t kReceiveBufferBytes = 9000;
// A second of a heavy flood; at most a few hundred kilobytes of small datagrams.
constexpr int kMaxDatagramsPerWait = 1024;
// RFC 6762 11: packets leave with hop limit 255, so that a receiver can tell local ones.
constexpr int kHopLimit = 255;
constexpr std::uint8_t kGroupIpv4[4] = {224, 0, 0, 251};
constexpr std::uint8_t kGroupIpv6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};

bool SetInt(SocketHandle socket, int level, int name, int value) {
  return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

SocketHandle OpenMulticastSocket(bool v6, std::string& error) {
  const char* family = v6 ? "IPv6" : "IPv4";
  SocketHandle socket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) {
    error += FormatWinsockError(std::string(family) + " socket", LastSocketError()) + "; ";
    return kInvalidSocketHandle;
  }
  bool ok = AllowPortSharing(socket) && EnablePacketInfo(socket, v6);
  if (v6) {
    ok = ok && SetInt(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1) &&
         SetInt(socket, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, kHopLimit) &&
         SetInt(socket, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(kMdnsPort);
    ok = ok && bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  } else {
    ok = ok && SetInt(socket, IPPROTO_IP, IP_MULTICAST_TTL, kHopLimit) &&
         SetInt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kMdnsPort);
    ok = ok && bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  if (!ok || !SetNonBlocking(socket, true)) {
    error += FormatWinsockError(std::string(family) + " socket setup", LastSocketError()) + "; ";
    CloseSocket(socket);
    return kInvalidSocketHandle;
  }
  return socket;
}

}  // namespace

MdnsSockets::~MdnsSockets() { Close(); }

bool MdnsSockets::Open(std::string& error) {
  error.clear();
  if (!EnsureWinsock()) {
    error = "Winsock startup failed";
    return false;
  }
  ipv4 = OpenMulticastSocket(false, error);
  ipv6 = OpenMulticastSocket(true, error);
  wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof loopback;
  if (wake == INVALID_SOCKET ||
      bind(wake, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0 ||
      getsockname(wake, reinterpret_cast<sockaddr*>(&loopback), &length) != 0 ||
      !SetNonBlocking(wake, true)) {
    error += FormatWinsockError("wake socket", LastSocketError());
    Close();
    return false;
  }
  wakePort = loopback.sin_port;
  if (ipv4 == kInvalidSocketHandle && ipv6 == kInvalidSocketHandle) {
    Close();
    return false;
  }
  return true;
}

void MdnsSockets::Close() {
  for (SocketHandle* socket : {&ipv4, &ipv6, &wake}) {
    if (*socket != kInvalidSocketHandle) closesocket(*socket);
    *socket = kInvalidSocketHandle;
  }
  joinedIpv4.clear();
  joinedIpv6.clear();
}

void MdnsSockets::Join(const std::vector<MdnsInterface>& interfaces) {
  for (const MdnsInterface& on : interfaces) {
    if (ipv4 != kInvalidSocketHandle && !on.ipv4.empty() &&
        std::find(joinedIpv4.begin(), joinedIpv4.end(), on.index) == joinedIpv4.end()) {
      ip_mreq request{};
      std::memcpy(&request.imr_multiaddr, kGroupIpv4, 4);
      std::memcpy(&request.imr_interface, on.ipv4.front().data(), 4);
      // A failure (the interface went away, the group is joined already) only means no
      // traffic from there; the next interface list tries again.
      if (setsockopt(ipv4, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                     sizeof request) == 0) {
        joinedIpv4.push_back(on.index);
      }
    }
    if (ipv6 != kInvalidSocketHandle && !on.ipv6.empty() &&
        std::find(joinedIpv6.begin(), joinedIpv6.end(), on.index) == joinedIpv6.end()) {
      ipv6_mreq request{};
      std::memcpy(&request.ipv6mr_multiaddr, kGroupIpv6, 16);
      request.ipv6mr_interface = on.index;
      if (setsockopt(ipv6, IPPROTO_IPV6, IPV6_JOIN_GROUP, reinterpret_cast<const char*>(&request),
                     sizeof request) == 0) {
        joinedIpv6.push_back(on.index);
      }
    }
  }
}

void MdnsSockets::Send(const std::vector<std::uint8_t>& bytes, const MdnsInterface& on,
                       const std::optional<MdnsEndpoint>& destination) {
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  if (destination) {
    if (!destination->ipv6 && ipv4 != kInvalidSocketHandle) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(destination->port);
      std::memcpy(&to.sin_addr, destination->address.data(), 4);
      sendto(ipv4, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else if (destination->ipv6 && ipv6 != kInvalidSocketHandle) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(destination->port);
      std::memcpy(&to.sin6_addr, destination->address.data(), 16);
      to.sin6_scope_id = destination->interfaceIndex != 0 ? destination->interfaceIndex : on.index;
      sendto(ipv6, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    return;
  }
  if (ipv4 != kInvalidSocketHandle && !on.ipv4.empty()) {
    in_addr interfaceAddress;
    std::memcpy(&interfaceAddress, on.ipv4.front().data(), 4);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kMdnsPort);
    std::memcpy(&to.sin_addr, kGroupIpv4, 4);
    setsockopt(ipv4, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&interfaceAddress),
               sizeof interfaceAddress);
    sendto(ipv4, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  if (ipv6 != kInvalidSocketHandle && !on.ipv6.empty()) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kMdnsPort);
    std::memcpy(&to.sin6_addr, kGroupIpv6, 16);
    to.sin6_scope_id = on.index;
    SetInt(ipv6, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(on.index));
    sendto(ipv6, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

std::vector<MdnsSockets::Datagram> MdnsSockets::Wait(std::int64_t timeoutMs) {
  std::vector<Datagram> datagrams;
  std::vector<SocketHandle> sockets;
  for (const SocketHandle socket : {wake, ipv4, ipv6}) {
    if (socket != kInvalidSocketHandle) sockets.push_back(socket);
  }
  std::vector<bool> readable;
  if (sockets.empty() || !WaitReadable(sockets, timeoutMs, readable)) return datagrams;
  std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (!readable[i]) continue;
    // Drains what is queued, with a bound so that a flood cannot starve the timers. Reading
    // is cheap next to digesting, and a datagram left in the kernel's buffer takes the place
    // of the next one, which may be a query.
    for (int taken = 0; taken < kMaxDatagramsPerWait; ++taken) {
      MdnsEndpoint from;
      const int size = ReceiveDatagram(sockets[i], buffer.data(), buffer.size(), from);
      if (size < 0) break;
      if (sockets[i] == wake) continue;
      datagrams.push_back({std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), from});
    }
  }
  return datagrams;
}

void MdnsSockets::Wake() {
  if (wake == kInvalidSocketHandle) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = wakePort;
  const char byte = 0;
  sendto(wake, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace Quillbay::Network
