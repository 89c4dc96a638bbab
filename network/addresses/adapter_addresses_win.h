#pragma once
// Windows only: one GetAdaptersAddresses call with the one regrow it needs, shared by the
// readers of the adapter tables. Included only by _win.cpp files.

#include <cstdint>
#include <string>
#include <vector>

#include "network/socket/socket_compat.h"
// iphlpapi.h needs the Winsock types from socket_compat.h first.
#include <iphlpapi.h>

namespace Quillbay::Network {

// The adapter list for `family` and `flags` in a buffer of its own: first 15,360 bytes, then
// once more with the size the first call asked for. Empty when either call fails.
std::vector<unsigned char> ReadAdapterAddresses(ULONG family, ULONG flags);

inline const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::vector<unsigned char>& buffer) {
  return buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
}

// The index IPv6 scoping uses, so that both families name an interface alike. Wine reports
// Ipv6IfIndex 0 for every adapter; IfIndex names the same interface there and on Windows
// since Vista, where both stacks share one interface index.
inline std::uint32_t AdapterInterfaceIndex(const IP_ADAPTER_ADDRESSES& adapter) {
  return adapter.Ipv6IfIndex != 0 ? adapter.Ipv6IfIndex : adapter.IfIndex;
}

inline std::string AdapterName(const IP_ADAPTER_ADDRESSES& adapter) {
  return adapter.AdapterName != nullptr ? adapter.AdapterName : "";
}

}  // namespace Quillbay::Network
