// Win32: GetAdaptersAddresses for both families gives each adapter's state, type, multicast
// flag and IPv4 addresses. The index is the one IPv6 scoping uses (Ipv6IfIndex, or IfIndex
// where Wine leaves it 0), so both families name an interface alike.
#include <cstring>

#include "network/mdns/mdns_interfaces.h"
#include "network/socket/socket_compat.h"
// iphlpapi.h needs the Winsock types from socket_compat.h first.
#include <iphlpapi.h>

namespace Quillbay::Network {
namespace {

// GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER.
constexpr ULONG kAdapterFlags = 0x0E;
constexpr ULONG kFirstBufferBytes = 15'360;
constexpr DWORD kSoftwareLoopbackType = 24;  // IF_TYPE_SOFTWARE_LOOPBACK.
constexpr DWORD kNoMulticastFlag = 0x10;     // IP_ADAPTER_NO_MULTICAST.

}  // namespace

std::vector<MdnsAdapter> ReadMdnsAdapters() {
  ULONG size = kFirstBufferBytes;
  std::vector<unsigned char> buffer(size);
  ULONG result =
      GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                           reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<MdnsAdapter> adapters;
  if (result != NO_ERROR) return adapters;
  for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
       entry = entry->Next) {
    MdnsAdapter adapter;
    adapter.name = entry->AdapterName != nullptr ? entry->AdapterName : "";
    adapter.index = entry->Ipv6IfIndex != 0 ? entry->Ipv6IfIndex : entry->IfIndex;
    adapter.up = entry->OperStatus == IfOperStatusUp;
    adapter.multicast = (entry->Flags & kNoMulticastFlag) == 0;
    adapter.loopback = entry->IfType == kSoftwareLoopbackType;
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
