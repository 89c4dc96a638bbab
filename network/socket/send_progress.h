#pragma once
// How far the peer of a connected TCP socket has acknowledged what was sent to it. A blocking
// send waits 200 ms at most, but a kernel wakes a sender only once much of its send buffer has
// drained: on a slow link a peer that reads steadily can leave a send waiting longer than that
// while bytes keep moving. The acknowledged count tells a slow peer from a stalled one.

#include <cstdint>
#include <optional>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// The bytes the peer has acknowledged since the connection began; none where the system does
// not tell, or where a send that timed out must not be repeated (Winsock leaves a socket whose
// send timed out in an undefined state).
std::optional<std::uint64_t> AcknowledgedBytes(SocketHandle socket);

}  // namespace Quillbay::Network
