#pragma once
// This computer's IPv6 interfaces and the rules that give a peer's address its interface:
// a link-local address (fe80::/10) means nothing without one, written as "%" and the decimal
// interface index after the address. An interface is named by its adapter name (Windows
// AdapterName, an ASCII identifier, not the friendly name) and scoped by its IPv6 interface
// index.
//
// Free functions without state, callable from any thread. The forms without a table argument
// read the system tables afresh (nothing is cached); the forms that take tables apply the
// same rules to given ones. A failing system call only shortens a result, it is never
// reported.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/addresses/ipv6_system_tables.h"

namespace Quillbay::Network {

// One IPv6 unicast address of an adapter that is up.
struct LocalIpv6Interface {
  std::string name;         // Adapter name; never empty in a list.
  std::uint32_t index = 0;  // IPv6 interface index; never 0 in a list.
  std::string address;      // As the system renders it; a link-local one may carry "%zone",
                            // so cut it at its first "%" before parsing.
  bool operator==(const LocalIpv6Interface&) const = default;
};

// One address at which a peer may be reached: the endpoint type of discovery and the
// candidate type of the reachability probe.
struct Ipv6Endpoint {
  std::string address;               // Numeric text (IPv6, or dotted IPv4 from an A answer),
                                     // possibly scoped with "%".
  std::uint16_t port = 0;            // TCP port of the peer's session server.
  std::uint32_t interfaceIndex = 0;  // Local interface the address was seen on; 0 = unknown.
  std::string interfaceName;         // Adapter name of that interface; empty when unknown.
  bool operator==(const Ipv6Endpoint&) const = default;
};

// The up adapters' IPv6 addresses with a name, index and text, sorted by name and then by
// address, byte by byte.
std::vector<LocalIpv6Interface> ListLocalIpv6Interfaces();
std::vector<LocalIpv6Interface> MakeLocalIpv6InterfaceList(
    std::vector<AdapterIpv6Address> adapters);

// The index of the first record named exactly `name` (case-sensitive); empty for an empty
// name or no match.
std::optional<std::uint32_t> FindIpv6InterfaceIndex(const std::string& name);
std::optional<std::uint32_t> FindIpv6InterfaceIndex(
    const std::vector<LocalIpv6Interface>& interfaces, const std::string& name);

// The name of the first record with `index`; empty for 0 or no match.
std::string FindIpv6InterfaceName(std::uint32_t index);
std::string FindIpv6InterfaceName(const std::vector<LocalIpv6Interface>& interfaces,
                                  std::uint32_t index);

// A link-local address without a zone, scoped with the index of the interface named
// `interfaceName`; any other address, an address that already has a "%", or an unknown
// name gives the address unchanged.
std::string ScopeLinkLocalAddress(const std::string& address, const std::string& interfaceName);
std::string ScopeLinkLocalAddress(const std::vector<LocalIpv6Interface>& interfaces,
                                  const std::string& address, const std::string& interfaceName);

// The probe candidates for the endpoints resolved for one peer, in the order they are added:
// link-local addresses scoped to every local interface they are known on, other usable
// addresses unscoped, duplicates dropped. An empty `neighbors` optional means there is no
// neighbour table, which drops link-local addresses that come without an interface.
std::vector<Ipv6Endpoint> BuildProbeCandidates(const std::vector<Ipv6Endpoint>& resolved);
std::vector<Ipv6Endpoint> BuildProbeCandidates(
    const std::vector<Ipv6Endpoint>& resolved, const std::vector<LocalIpv6Interface>& interfaces,
    const std::optional<std::vector<Ipv6Neighbor>>& neighbors);

// Scopes `endpoint` to `index` (0 leaves it unscoped, with no name) and appends it unless
// `candidates` already holds the same address text, port and interfaceIndex.
void AddProbeCandidate(std::vector<Ipv6Endpoint>& candidates, Ipv6Endpoint endpoint,
                       std::uint32_t index);
void AddProbeCandidate(std::vector<Ipv6Endpoint>& candidates, Ipv6Endpoint endpoint,
                       std::uint32_t index, const std::vector<LocalIpv6Interface>& interfaces);

}  // namespace Quillbay::Network
