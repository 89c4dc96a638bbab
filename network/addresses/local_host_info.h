#pragma once
// The host name and the addresses this computer publishes with its DNS-SD instance: the
// computer's DNS host name with ".local", the first preferred IPv4 and IPv6 address of the
// first adapters that are up, not loopback and able to multicast. Read afresh for each
// registration. Windows reads GetComputerNameExW and GetAdaptersAddresses, the host build
// gethostname, getifaddrs and /proc/net/if_inet6; the rules that pick from them are portable
// and take the adapter list as a value.

#include <optional>
#include <string>
#include <vector>

#include "network/addresses/ip_address_text.h"
#include "network/addresses/ipv6_address.h"

namespace Quillbay::Network {

struct LocalHostInfo {
  std::string hostName;           // UTF-8, ending in ".local".
  std::optional<Ipv4Bytes> ipv4;  // First qualifying IPv4 address.
  std::optional<Ipv6Bytes> ipv6;  // First qualifying IPv6 address, link-local included.
  bool operator==(const LocalHostInfo&) const = default;
};

// One unicast address of an adapter: exactly one of the two families is set.
struct HostAdapterAddress {
  std::optional<Ipv4Bytes> ipv4;
  std::optional<Ipv6Bytes> ipv6;
  bool preferred =
      false;  // Duplicate address detection finished and the address is not deprecated.
};

struct HostAdapter {
  bool up = false;                            // Operationally up.
  bool softwareLoopback = false;              // The loopback interface.
  bool multicast = false;                     // Able to send multicast.
  std::vector<HostAdapterAddress> addresses;  // In the system's order.
};

// The computer's DNS host name (without domain) as the system reports it; empty on failure.
std::string ReadComputerDnsHostName();

// `computerName`, or "QuillbayScreen" when it is empty.
std::string ComputerNameOrFallback(const std::string& computerName);

// The adapters with their unicast addresses, in the system's order; empty on failure.
std::vector<HostAdapter> ReadHostAdapters();

// "QuillbayScreen" stands in for an empty name; ".local" is appended unless the name already
// ends in it (any case). Only adapters that are up, not loopback and multicast-capable count,
// and of those only preferred addresses; the first of each family wins.
LocalHostInfo MakeLocalHostInfo(const std::string& computerName,
                                const std::vector<HostAdapter>& adapters);

LocalHostInfo GetLocalHostInfo();

}  // namespace Quillbay::Network
