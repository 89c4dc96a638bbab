#pragma once
// The numeric endpoint of a connected socket's peer, as the log lines and the session layer
// show it. Any thread.

#include <cstdint>
#include <string>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// getpeername, then getnameinfo with numeric host and service: the IPv6 address text (with a
// "%" scope for a link-local peer) and the port. False, with both left as they were, when
// either call fails.
bool ReadPeerName(SocketHandle socket, std::string& host, std::uint16_t& port);

}  // namespace Quillbay::Network
