#include "network/mdns/mdns_interfaces.h"

#include <algorithm>

namespace Quillbay::Network {

std::vector<MdnsInterface> SelectMdnsInterfaces(const std::vector<MdnsAdapter>& adapters,
                                                const std::vector<AdapterIpv6Address>& ipv6,
                                                const std::vector<std::string>& only) {
  std::vector<MdnsInterface> interfaces;
  for (const MdnsAdapter& adapter : adapters) {
    if (adapter.index == 0 || !adapter.up) continue;
    if (only.empty()) {
      if (!adapter.multicast || adapter.loopback) continue;
    } else if (std::find(only.begin(), only.end(), adapter.name) == only.end()) {
      continue;
    }
    // Windows lists an adapter once per family; the second listing adds to the first.
    auto known = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const MdnsInterface& i) { return i.index == adapter.index; });
    if (known == interfaces.end()) {
      MdnsInterface added;
      added.index = adapter.index;
      added.name = adapter.name;
      for (const AdapterIpv6Address& address : ipv6) {
        if (address.interfaceIndex != adapter.index) continue;
        const auto parsed = ParseIpv6Address(SplitScopedAddress(address.address).host);
        if (parsed &&
            std::find(added.ipv6.begin(), added.ipv6.end(), *parsed) == added.ipv6.end()) {
          added.ipv6.push_back(*parsed);
        }
      }
      interfaces.push_back(std::move(added));
      known = interfaces.end() - 1;
    }
    for (const Ipv4Bytes& address : adapter.ipv4) {
      if (std::find(known->ipv4.begin(), known->ipv4.end(), address) == known->ipv4.end()) {
        known->ipv4.push_back(address);
      }
    }
  }
  std::erase_if(interfaces,
                [](const MdnsInterface& i) { return i.ipv4.empty() && i.ipv6.empty(); });
  return interfaces;
}

std::vector<MdnsInterface> ListMdnsInterfaces(const std::vector<std::string>& only) {
  return SelectMdnsInterfaces(ReadMdnsAdapters(), ReadAdapterIpv6Addresses(), only);
}

}  // namespace Quillbay::Network
