#include "network/addresses/ipv6_interfaces.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "network/addresses/ipv6_address.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

bool HasInterfaceIndex(const std::vector<LocalIpv6Interface>& interfaces, std::uint32_t index) {
  return std::any_of(interfaces.begin(), interfaces.end(),
                     [index](const LocalIpv6Interface& entry) { return entry.index == index; });
}

// A neighbour row that can carry traffic now: probe, delay, stale, reachable or permanent.
// Unreachable and incomplete entries are no evidence that the peer is on that link.
bool IsUsableNeighbor(Ipv6NeighborState state) {
  return state >= Ipv6NeighborState::kProbe && state <= Ipv6NeighborState::kPermanent;
}

}  // namespace

std::vector<LocalIpv6Interface> MakeLocalIpv6InterfaceList(
    std::vector<AdapterIpv6Address> adapters) {
  std::vector<LocalIpv6Interface> interfaces;
  for (AdapterIpv6Address& adapter : adapters) {
    if (!adapter.up || adapter.adapterName.empty() || adapter.interfaceIndex == 0 ||
        adapter.address.empty()) {
      continue;
    }
    interfaces.push_back(
        {std::move(adapter.adapterName), adapter.interfaceIndex, std::move(adapter.address)});
  }
  // std::string compares bytes as unsigned char, so this is the byte-by-byte order.
  std::stable_sort(interfaces.begin(), interfaces.end(),
                   [](const LocalIpv6Interface& a, const LocalIpv6Interface& b) {
                     return std::tie(a.name, a.address) < std::tie(b.name, b.address);
                   });
  return interfaces;
}

std::vector<LocalIpv6Interface> ListLocalIpv6Interfaces() {
  EnsureWinsock();
  return MakeLocalIpv6InterfaceList(ReadAdapterIpv6Addresses());
}

std::optional<std::uint32_t> FindIpv6InterfaceIndex(
    const std::vector<LocalIpv6Interface>& interfaces, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const LocalIpv6Interface& entry : interfaces) {
    if (entry.name == name) return entry.index;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FindIpv6InterfaceIndex(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return FindIpv6InterfaceIndex(ListLocalIpv6Interfaces(), name);
}

std::string FindIpv6InterfaceName(const std::vector<LocalIpv6Interface>& interfaces,
                                  std::uint32_t index) {
  if (index == 0) return {};
  for (const LocalIpv6Interface& entry : interfaces) {
    if (entry.index == index) return entry.name;
  }
  return {};
}

std::string FindIpv6InterfaceName(std::uint32_t index) {
  if (index == 0) return {};
  return FindIpv6InterfaceName(ListLocalIpv6Interfaces(), index);
}

std::string ScopeLinkLocalAddress(const std::vector<LocalIpv6Interface>& interfaces,
                                  const std::string& address, const std::string& interfaceName) {
  if (address.empty() || address.find('%') != std::string::npos || interfaceName.empty()) {
    return address;
  }
  const std::optional<Ipv6Bytes> parsed = ParseIpv6Address(address);
  if (!parsed || !IsLinkLocalIpv6(*parsed)) return address;
  const std::optional<std::uint32_t> index = FindIpv6InterfaceIndex(interfaces, interfaceName);
  if (!index || *index == 0) return address;
  return AppendZoneIndex(address, *index);
}

std::string ScopeLinkLocalAddress(const std::string& address, const std::string& interfaceName) {
  // The same early returns as the table form, so that nothing is enumerated for them.
  if (address.empty() || address.find('%') != std::string::npos || interfaceName.empty()) {
    return address;
  }
  return ScopeLinkLocalAddress(ListLocalIpv6Interfaces(), address, interfaceName);
}

void AddProbeCandidate(std::vector<Ipv6Endpoint>& candidates, Ipv6Endpoint endpoint,
                       std::uint32_t index, const std::vector<LocalIpv6Interface>& interfaces) {
  endpoint.interfaceIndex = index;
  endpoint.interfaceName = index == 0 ? std::string() : FindIpv6InterfaceName(interfaces, index);
  if (index != 0) endpoint.address = AppendZoneIndex(endpoint.address, index);
  const bool present =
      std::any_of(candidates.begin(), candidates.end(), [&](const Ipv6Endpoint& c) {
        return c.address == endpoint.address && c.port == endpoint.port &&
               c.interfaceIndex == endpoint.interfaceIndex;
      });
  if (!present) candidates.push_back(std::move(endpoint));
}

void AddProbeCandidate(std::vector<Ipv6Endpoint>& candidates, Ipv6Endpoint endpoint,
                       std::uint32_t index) {
  AddProbeCandidate(candidates, std::move(endpoint), index,
                    index == 0 ? std::vector<LocalIpv6Interface>() : ListLocalIpv6Interfaces());
}

std::vector<Ipv6Endpoint> BuildProbeCandidates(
    const std::vector<Ipv6Endpoint>& resolved, const std::vector<LocalIpv6Interface>& interfaces,
    const std::optional<std::vector<Ipv6Neighbor>>& neighbors) {
  std::vector<Ipv6Endpoint> candidates;
  for (const Ipv6Endpoint& endpoint : resolved) {
    std::uint32_t index = endpoint.interfaceIndex;
    const ScopedAddressText split = SplitScopedAddress(endpoint.address);
    if (split.hasZone && index == 0) {
      // A zone may be an adapter name or a decimal index.
      index = FindIpv6InterfaceIndex(interfaces, split.zone).value_or(0);
      if (index == 0) index = ParseZoneIndex(split.zone).value_or(0);
    }
    Ipv6Endpoint unscoped = endpoint;
    unscoped.address = split.host;

    const std::optional<Ipv6Bytes> host = ParseIpv6Address(split.host);
    if (endpoint.port == 0 || !host || *host == Ipv6Bytes{} || (*host)[0] == 0xFF) continue;

    if (!IsLinkLocalIpv6(*host)) {
      AddProbeCandidate(candidates, std::move(unscoped), 0, interfaces);
    } else if (index != 0) {
      if (HasInterfaceIndex(interfaces, index)) {
        AddProbeCandidate(candidates, std::move(unscoped), index, interfaces);
      }
    } else if (neighbors) {
      // A peer seen on two interfaces gives one candidate for each.
      for (const Ipv6Neighbor& row : *neighbors) {
        if (row.address == *host && IsUsableNeighbor(row.state) &&
            HasInterfaceIndex(interfaces, row.interfaceIndex)) {
          AddProbeCandidate(candidates, unscoped, row.interfaceIndex, interfaces);
        }
      }
    }
  }
  return candidates;
}

std::vector<Ipv6Endpoint> BuildProbeCandidates(const std::vector<Ipv6Endpoint>& resolved) {
  // Both tables are taken once for the whole call.
  return BuildProbeCandidates(resolved, ListLocalIpv6Interfaces(), ReadIpv6NeighborTable());
}

}  // namespace Quillbay::Network
