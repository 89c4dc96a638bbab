#pragma once
// What the peer of a connected TCP socket has taken, as the system tells it: TCP_INFO on
// Linux, SIO_TCP_INFO on Windows 10 1703 and later. On a slow link with a short queue, after a
// loss, the cumulative acknowledgement stands still for a round trip (half a second and more
// behind a full queue) while selective acknowledgements keep coming, so the count takes those
// in where the system tells them apart (send_stall_watch.h uses it).

#include <cstdint>
#include <optional>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// A count that grows whenever the peer acknowledges data (selectively or not, where the
// system tells that apart); none where the system does not tell. Leaves the last socket error
// as the failed call set it.
std::optional<std::uint64_t> DeliveryProgress(SocketHandle socket);

}  // namespace Quillbay::Network
