#pragma once
// The two system tables behind IPv6 scoping, read fresh on every call: the IPv6 unicast
// addresses of the adapters, and the IPv6 neighbour table. Windows reads them with
// GetAdaptersAddresses and GetIpNetTable2, the host build with getifaddrs/if_nametoindex and
// an rtnetlink neighbour dump. The rules that use them live in ipv6_interfaces.h and take
// the tables as values, so they are tested with tables made up by the test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/addresses/ipv6_address.h"

namespace Quillbay::Network {

// One IPv6 unicast address of one adapter, before any filtering.
struct AdapterIpv6Address {
  std::string adapterName;           // Windows AdapterName (not the friendly name); host: ifa_name.
  std::uint32_t interfaceIndex = 0;  // The adapter's IPv6 interface index; 0 when unknown.
  std::string address;               // Numeric text as the system renders it, maybe with "%zone".
  bool up = false;                   // Operationally up.
};

// The adapters' addresses in the order the system lists them; empty when the system call
// fails.
std::vector<AdapterIpv6Address> ReadAdapterIpv6Addresses();

// The neighbour states, numbered as Windows numbers them (NL_NEIGHBOR_STATE).
enum class Ipv6NeighborState : std::uint8_t {
  kUnreachable = 0,
  kIncomplete = 1,
  kProbe = 2,
  kDelay = 3,
  kStale = 4,
  kReachable = 5,
  kPermanent = 6,
};

// One IPv6 row of the neighbour table.
struct Ipv6Neighbor {
  std::uint32_t interfaceIndex = 0;
  Ipv6Bytes address{};
  Ipv6NeighborState state = Ipv6NeighborState::kUnreachable;
};

// The IPv6 rows of the neighbour table in system order; empty optional when there is no
// table (the call failed, as it always does under Wine).
std::optional<std::vector<Ipv6Neighbor>> ReadIpv6NeighborTable();

}  // namespace Quillbay::Network
