// Win32: GetAdaptersAddresses for both families gives each adapter's state, type, multicast
// flag and IPv4 addresses, under the index IPv6 scoping uses.
#include <cstring>

#include "network/addresses/adapter_addresses_win.h"
#include "network/mdns/mdns_interfaces.h"

namespace Quillbay::Network {
namespace {

constexpr ULONG kAdapterFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

}  // namespace

std::vector<MdnsAdapter> ReadMdnsAdapters() {
  const std::vector<unsigned char> buffer = ReadAdapterAddresses(AF_UNSPEC, kAdapterFlags);
  std::vector<MdnsAdapter> adapters;
  for (const IP_ADAPTER_ADDRESSES* entry = FirstAdapter(buffer); entry != nullptr;
       entry = entry->Next) {
    MdnsAdapter adapter;
    adapter.name = AdapterName(*entry);
    adapter.index = AdapterInterfaceIndex(*entry);
    adapter.up = entry->OperStatus == IfOperStatusUp;
    adapter.multicast = (entry->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    adapter.loopback = entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* unicast = entry->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      sockaddr_in ipv4;
      std::memcpy(&ipv4, address, sizeof ipv4);
      Ipv4Bytes bytes;
      std::memcpy(bytes.data(), &ipv4.sin_addr, bytes.size());
      adapter.ipv4.push_back(bytes);
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace Quillbay::Network
