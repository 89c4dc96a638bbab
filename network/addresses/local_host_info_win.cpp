// Win32: GetComputerNameExW for the DNS host name and IP Helper's GetAdaptersAddresses (both
// families) for the adapters, their flags and the DAD state of each unicast address.
#include <cstring>
#include <utility>

#include "network/addresses/adapter_addresses_win.h"
#include "network/addresses/local_host_info.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Network {
namespace {

constexpr ULONG kAdapterFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_DNS_SERVER;

}  // namespace

std::string ReadComputerDnsHostName() {
  DWORD length = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
  if (length == 0) return {};
  std::wstring name(length, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) return {};
  name.resize(length);
  return WideToUtf8Replacing(name);
}

std::vector<HostAdapter> ReadHostAdapters() {
  const std::vector<unsigned char> buffer = ReadAdapterAddresses(AF_UNSPEC, kAdapterFlags);
  std::vector<HostAdapter> adapters;
  for (const IP_ADAPTER_ADDRESSES* raw = FirstAdapter(buffer); raw != nullptr; raw = raw->Next) {
    HostAdapter adapter;
    adapter.up = raw->OperStatus == IfOperStatusUp;
    adapter.softwareLoopback = raw->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    adapter.multicast = (raw->Flags & IP_ADAPTER_NO_MULTICAST) == 0;
    for (auto* unicast = raw->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* socketAddress = unicast->Address.lpSockaddr;
      if (socketAddress == nullptr) continue;
      HostAdapterAddress address;
      address.preferred = unicast->DadState == IpDadStatePreferred;
      if (socketAddress->sa_family == AF_INET) {
        Ipv4Bytes bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_addr,
                    bytes.size());
        address.ipv4 = bytes;
      } else if (socketAddress->sa_family == AF_INET6) {
        Ipv6Bytes bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(socketAddress)->sin6_addr,
                    bytes.size());
        address.ipv6 = bytes;
      } else {
        continue;
      }
      adapter.addresses.push_back(address);
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace Quillbay::Network
