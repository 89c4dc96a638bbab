#pragma once
// Address bytes as numeric text, the way inet_ntop writes them: dotted IPv4 and the
// shortest IPv6 form, and a host with its port as the logs show it. Pure functions; any
// thread.

#include <cstdint>
#include <string>

#include "network/addresses/ipv6_address.h"

namespace Quillbay::Network {

// Empty only when the system's formatter fails.
std::string FormatIpv4Address(const Ipv4Bytes& address);
std::string FormatIpv6Address(const Ipv6Bytes& address);

// "[host]:port": the brackets keep an IPv6 address's colons apart from the port.
std::string FormatEndpoint(const std::string& host, std::uint16_t port);

}  // namespace Quillbay::Network
