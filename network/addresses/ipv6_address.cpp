#include "network/addresses/ipv6_address.h"

#include <cstring>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {

std::optional<Ipv6Bytes> ParseIpv6Address(const std::string& text) {
  // inet_pton reads a C string: text with an embedded NUL would parse as its prefix.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  EnsureWinsock();
  in6_addr parsed{};
  if (inet_pton(AF_INET6, text.c_str(), &parsed) != 1) return std::nullopt;
  Ipv6Bytes bytes;
  std::memcpy(bytes.data(), &parsed, bytes.size());
  return bytes;
}

bool IsLinkLocalIpv6(const Ipv6Bytes& address) {
  return address[0] == 0xFE && (address[1] & 0xC0) == 0x80;
}

ScopedAddressText SplitScopedAddress(const std::string& address) {
  const std::size_t percent = address.find('%');
  if (percent == std::string::npos) return {address, {}, false};
  return {address.substr(0, percent), address.substr(percent + 1), true};
}

std::optional<std::uint32_t> ParseZoneIndex(const std::string& zone) {
  if (zone.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : zone) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string AppendZoneIndex(const std::string& address, std::uint32_t index) {
  return address + "%" + std::to_string(index);
}

}  // namespace Quillbay::Network
