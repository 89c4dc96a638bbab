#pragma once
// Whether the peer of a connected TCP socket is still taking data. A send waits 200 ms for room
// at most, but on a slow link with a short queue a send can wait longer while the peer takes
// bytes all the time: after a loss, the cumulative acknowledgement stands still for a round
// trip (half a second and more behind a full queue) while selective acknowledgements keep
// coming. A count of what the peer took, selectively acknowledged data included, tells a slow
// peer from a stalled one.

#include <cstdint>
#include <optional>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// A count that grows whenever the peer acknowledges data, selectively or not; none where the
// system does not tell.
std::optional<std::uint64_t> DeliveryProgress(SocketHandle socket);

}  // namespace Quillbay::Network
