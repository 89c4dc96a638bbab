#pragma once
// The interfaces multicast DNS runs on and the addresses it answers with on each. The
// adapter table (up, multicast, loopback flags and IPv4 addresses per interface) is read by
// ReadMdnsAdapters, the IPv6 addresses come from ReadAdapterIpv6Addresses; the rule that
// joins and filters them is a pure function, tested with made-up tables.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "network/addresses/ipv6_address.h"
#include "network/addresses/ipv6_system_tables.h"

namespace Quillbay::Network {

// One adapter as the system lists it.
struct MdnsAdapter {
  std::string name;  // Windows AdapterName; host: the interface name.
  std::uint32_t index = 0;
  bool up = false;
  bool multicast = false;  // The adapter can send and receive multicast.
  bool loopback = false;
  std::vector<Ipv4Bytes> ipv4;
};

// Reads the adapters afresh; empty when the system call fails.
std::vector<MdnsAdapter> ReadMdnsAdapters();

// One interface multicast DNS uses, with the addresses this host answers with there.
struct MdnsInterface {
  std::uint32_t index = 0;
  std::string name;
  std::vector<Ipv4Bytes> ipv4;
  std::vector<Ipv6Bytes> ipv6;  // Link-local ones included; they are only valid here.
  bool operator==(const MdnsInterface&) const = default;
};

// The adapters that are up, multicast-capable, not loopback and have an address, with
// their IPv6 addresses joined by interface index, in adapter order. A non-empty `only`
// list keeps the adapters of those names alone, loopback and non-multicast ones included
// (tests run on a loopback or a namespace's own link).
std::vector<MdnsInterface> SelectMdnsInterfaces(const std::vector<MdnsAdapter>& adapters,
                                                const std::vector<AdapterIpv6Address>& ipv6,
                                                const std::vector<std::string>& only);

// SelectMdnsInterfaces over the system's tables.
std::vector<MdnsInterface> ListMdnsInterfaces(const std::vector<std::string>& only);

}  // namespace Quillbay::Network
