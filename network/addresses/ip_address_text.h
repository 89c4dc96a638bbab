#pragma once
// Address bytes as numeric text, the way inet_ntop writes them: dotted IPv4 and the
// shortest IPv6 form. Pure functions; any thread.

#include <string>

#include "network/addresses/ipv6_address.h"

namespace Quillbay::Network {

// Empty only when the system's formatter fails.
std::string FormatIpv4Address(const Ipv4Bytes& address);
std::string FormatIpv6Address(const Ipv6Bytes& address);

}  // namespace Quillbay::Network
