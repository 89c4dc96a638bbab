#pragma once
// The numeric endpoint of a connected socket's peer, as the log lines and the session layer
// show it. Any thread.

#include <cstdint>
#include <string>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// The peer's IPv6 address text, with "%" and the interface index for a scoped (link-local)
// peer, and its port. False, with both left as they were, when the socket has no IPv6 peer.
bool ReadPeerName(SocketHandle socket, std::string& host, std::uint16_t& port);

}  // namespace Quillbay::Network
