#pragma once
// The few socket calls of multicast DNS that differ between Winsock and POSIX: sharing the
// port with other responders on this computer, learning the interface a datagram arrived
// on, and waiting on several sockets at once.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/mdns/mdns_outbox.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// SO_REUSEADDR (and SO_REUSEPORT where it exists), so that another responder of this
// computer and ours both receive the multicast traffic of port 5353.
bool AllowPortSharing(SocketHandle socket);

// Asks for the arrival interface of each datagram (IP_PKTINFO or IPV6_PKTINFO).
bool EnablePacketInfo(SocketHandle socket, bool ipv6);

// Receives one datagram into `buffer`; its size, or -1 when nothing could be read. `from`
// gets the source address and port and the arrival interface (0 when the system did not
// say). A datagram larger than `size` is cut; the caller drops it as malformed.
int ReceiveDatagram(SocketHandle socket, std::uint8_t* buffer, std::size_t size,
                    MdnsEndpoint& from);

// Fills `from` from a received datagram's source address (a sockaddr_storage) and the
// interface its packet information named (0 when none); false for a family other than
// IPv4 and IPv6.
bool DatagramSourceFromAddress(const void* socketAddress, std::uint32_t arrivalIndex,
                               MdnsEndpoint& from);

// Waits up to `timeoutMs` for any of `sockets` to become readable and marks those that are.
// False when the wait itself failed.
bool WaitReadable(const std::vector<SocketHandle>& sockets, std::int64_t timeoutMs,
                  std::vector<bool>& readable);

}  // namespace Quillbay::Network
