#pragma once
// Reading an rtnetlink neighbour dump (RTM_GETNEIGH replies), host build only. Kept apart
// from the socket code so that its parsing is tested with made-up replies.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/addresses/ipv6_system_tables.h"

namespace Quillbay::Network {

enum class NeighborDumpStatus { kMore, kDone, kFailed };

// Appends the IPv6 neighbours of one received datagram to `rows`. kMore: every message was
// read and the dump goes on; kDone: the end-of-dump message came; kFailed: an error message
// or a malformed one.
NeighborDumpStatus ParseNeighborDump(const std::uint8_t* data, std::size_t size,
                                     std::vector<Ipv6Neighbor>& rows);

}  // namespace Quillbay::Network
