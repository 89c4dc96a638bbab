#pragma once
// IPv6 address text as the network layer handles it: numeric text parsed into its 16 bytes,
// the link-local test, and the "%zone" suffix that scopes a link-local address to an
// interface. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Quillbay::Network {

using Ipv6Bytes = std::array<std::uint8_t, 16>;
using Ipv4Bytes = std::array<std::uint8_t, 4>;

// The 16 bytes of numeric IPv6 text without a zone; empty for anything else, IPv4 text
// included.
std::optional<Ipv6Bytes> ParseIpv6Address(const std::string& text);

// fe80::/10: first byte 0xFE and the top two bits of the second byte 10.
bool IsLinkLocalIpv6(const Ipv6Bytes& address);

// Address text split at its first "%": host before it, zone after it.
struct ScopedAddressText {
  std::string host;
  std::string zone;
  bool hasZone = false;  // A "%" was present, even when the zone after it is empty.
};
ScopedAddressText SplitScopedAddress(const std::string& address);

// A zone written as a decimal interface index: one or more ASCII digits, at most 2^32 - 1.
// Signs, spaces and anything larger are not an index.
std::optional<std::uint32_t> ParseZoneIndex(const std::string& zone);

// address + "%" + the decimal index.
std::string AppendZoneIndex(const std::string& address, std::uint32_t index);

}  // namespace Quillbay::Network
