// Host stand-in: getifaddrs gives each interface's flags and IPv4 addresses; interfaces
// without an IPv4 address appear through their other addresses.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "network/mdns/mdns_interfaces.h"

namespace Quillbay::Network {

std::vector<MdnsAdapter> ReadMdnsAdapters() {
  std::vector<MdnsAdapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    const std::uint32_t index = if_nametoindex(entry->ifa_name);
    if (index == 0) continue;
    auto adapter = std::find_if(adapters.begin(), adapters.end(),
                                [&](const MdnsAdapter& a) { return a.index == index; });
    if (adapter == adapters.end()) {
      MdnsAdapter added;
      added.name = entry->ifa_name;
      added.index = index;
      added.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      added.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
      added.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      adapters.push_back(std::move(added));
      adapter = adapters.end() - 1;
    }
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in address;
      std::memcpy(&address, entry->ifa_addr, sizeof address);
      Ipv4Bytes bytes;
      std::memcpy(bytes.data(), &address.sin_addr, bytes.size());
      adapter->ipv4.push_back(bytes);
    }
  }
  freeifaddrs(list);
  return adapters;
}

}  // namespace Quillbay::Network
