// Win32: IP Helper's GetAdaptersAddresses for the adapters' IPv6 addresses and
// GetIpNetTable2 for the neighbour table.
#include <cstring>

#include "network/addresses/adapter_addresses_win.h"
#include "network/addresses/ipv6_system_tables.h"
// netioapi.h needs the Winsock and IP Helper types that adapter_addresses_win.h brings.
#include <netioapi.h>

namespace Quillbay::Network {
namespace {

// GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_PREFIX.
constexpr ULONG kAdapterFlags = 0x1A;
constexpr DWORD kHostTextBytes = 1025;  // NI_MAXHOST.

std::string NumericHost(const SOCKET_ADDRESS& address) {
  char host[kHostTextBytes] = {};
  if (getnameinfo(address.lpSockaddr, address.iSockaddrLength, host, kHostTextBytes, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

}  // namespace

std::vector<AdapterIpv6Address> ReadAdapterIpv6Addresses() {
  const std::vector<unsigned char> buffer = ReadAdapterAddresses(AF_INET6, kAdapterFlags);
  std::vector<AdapterIpv6Address> addresses;
  for (const IP_ADAPTER_ADDRESSES* adapter = FirstAdapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    // An adapter that has IPv6 unicast addresses has IPv6, so an Ipv6IfIndex of 0 can only
    // mean the value is missing.
    const std::uint32_t index = AdapterInterfaceIndex(*adapter);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* socketAddress = unicast->Address.lpSockaddr;
      if (socketAddress == nullptr || socketAddress->sa_family != AF_INET6) continue;
      addresses.push_back({AdapterName(*adapter), index, NumericHost(unicast->Address),
                           adapter->OperStatus == IfOperStatusUp});
    }
  }
  return addresses;
}

std::optional<std::vector<Ipv6Neighbor>> ReadIpv6NeighborTable() {
  MIB_IPNET_TABLE2* table = nullptr;
  // Wine returns 1 and leaves a pointer that must not be freed: on failure it is not touched.
  if (GetIpNetTable2(AF_INET6, &table) != NO_ERROR || table == nullptr) return std::nullopt;
  std::vector<Ipv6Neighbor> rows;
  rows.reserve(table->NumEntries);
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET6) continue;
    Ipv6Neighbor neighbor;
    neighbor.interfaceIndex = row.InterfaceIndex;
    std::memcpy(neighbor.address.data(), &row.Address.Ipv6.sin6_addr, neighbor.address.size());
    const int state = static_cast<int>(row.State);
    neighbor.state = state >= 0 && state <= static_cast<int>(Ipv6NeighborState::kPermanent)
                         ? static_cast<Ipv6NeighborState>(state)
                         : Ipv6NeighborState::kUnreachable;
    rows.push_back(neighbor);
  }
  FreeMibTable(table);
  return rows;
}

}  // namespace Quillbay::Network
