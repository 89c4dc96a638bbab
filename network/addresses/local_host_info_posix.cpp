// Host stand-in: gethostname for the name, getifaddrs for the adapters and their addresses,
// and /proc/net/if_inet6 for the IPv6 address states, which getifaddrs does not report.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "network/addresses/local_host_info.h"

namespace Quillbay::Network {
namespace {

// Linux if_addr.h: an address in any of these states is not one a peer should be given.
constexpr unsigned kIfaDadFailed = 0x08;
constexpr unsigned kIfaDeprecated = 0x20;
constexpr unsigned kIfaTentative = 0x40;

// IPv6 addresses (per interface name) that the kernel lists as not preferred.
std::set<std::pair<std::string, Ipv6Bytes>> ReadUnpreferredIpv6Addresses() {
  std::set<std::pair<std::string, Ipv6Bytes>> unpreferred;
  std::ifstream table("/proc/net/if_inet6");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string hex, index, prefix, scope, flags, name;
    if (!(fields >> hex >> index >> prefix >> scope >> flags >> name) || hex.size() != 32) continue;
    Ipv6Bytes address{};
    bool valid = true;
    for (std::size_t i = 0; i < address.size() && valid; ++i) {
      const std::string pair = hex.substr(i * 2, 2);
      char* end = nullptr;
      address[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
      valid = end == pair.c_str() + 2;
    }
    const unsigned long state = std::strtoul(flags.c_str(), nullptr, 16);
    if (valid && (state & (kIfaDadFailed | kIfaDeprecated | kIfaTentative)) != 0) {
      unpreferred.insert({name, address});
    }
  }
  return unpreferred;
}

}  // namespace

std::string ReadComputerDnsHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<HostAdapter> ReadHostAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  const auto unpreferred = ReadUnpreferredIpv6Addresses();

  // getifaddrs gives one entry per address; an adapter is every entry with its name, kept in
  // the order the names first appear.
  std::vector<HostAdapter> adapters;
  std::map<std::string, std::size_t> positions;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    const auto [position, added] = positions.emplace(entry->ifa_name, adapters.size());
    if (added) {
      HostAdapter adapter;
      adapter.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      adapter.softwareLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      adapter.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
      adapters.push_back(std::move(adapter));
    }
    HostAdapter& adapter = adapters[position->second];
    if (entry->ifa_addr == nullptr) continue;
    HostAdapterAddress address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      sockaddr_in raw;
      std::memcpy(&raw, entry->ifa_addr, sizeof raw);
      Ipv4Bytes bytes;
      std::memcpy(bytes.data(), &raw.sin_addr, bytes.size());
      address.ipv4 = bytes;
      address.preferred = true;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 raw;
      std::memcpy(&raw, entry->ifa_addr, sizeof raw);
      Ipv6Bytes bytes;
      std::memcpy(bytes.data(), &raw.sin6_addr, bytes.size());
      address.ipv6 = bytes;
      address.preferred = unpreferred.count({entry->ifa_name, bytes}) == 0;
    } else {
      continue;
    }
    adapter.addresses.push_back(address);
  }
  freeifaddrs(list);
  return adapters;
}

}  // namespace Quillbay::Network
