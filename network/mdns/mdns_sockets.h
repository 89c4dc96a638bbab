#pragma once
// The sockets of multicast DNS: one UDP socket per family bound to port 5353 and joined to
// 224.0.0.251 and ff02::fb on each interface, plus a loopback socket that wakes a waiting
// receiver. Receiving and sending belong to one thread; Wake may be called from any.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/mdns/mdns_interfaces.h"
#include "network/mdns/mdns_outbox.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

class MdnsSockets {
 public:
  struct Datagram {
    std::vector<std::uint8_t> bytes;
    MdnsEndpoint from;
  };

  MdnsSockets() = default;
  MdnsSockets(const MdnsSockets&) = delete;
  MdnsSockets& operator=(const MdnsSockets&) = delete;
  ~MdnsSockets();

  // Opens both families; true when at least one of them and the wake socket opened.
  // `error` names what failed, even on partial success.
  bool Open(std::string& error);
  void Close();

  // Joins the groups on interfaces not joined before.
  void Join(const std::vector<MdnsInterface>& interfaces);

  // Multicast on both families of `on`, or unicast to `destination`.
  void Send(const std::vector<std::uint8_t>& bytes, const MdnsInterface& on,
            const std::optional<MdnsEndpoint>& destination);

  // Waits up to `timeoutMs` for datagrams or a wake-up and returns what arrived.
  std::vector<Datagram> Wait(std::int64_t timeoutMs);
  void Wake();

 private:
  SocketHandle ipv4 = kInvalidSocketHandle;
  SocketHandle ipv6 = kInvalidSocketHandle;
  SocketHandle wake = kInvalidSocketHandle;
  std::uint16_t wakePort = 0;  // Network byte order.
  std::vector<std::uint32_t> joinedIpv4;
  std::vector<std::uint32_t> joinedIpv6;
};

}  // namespace Quillbay::Network
