#include "network/addresses/ip_address_text.h"

#include <cstring>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {

std::string FormatIpv4Address(const Ipv4Bytes& address) {
  EnsureWinsock();
  in_addr raw{};
  std::memcpy(&raw, address.data(), address.size());
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &raw, text, sizeof text) == nullptr) return {};
  return text;
}

std::string FormatIpv6Address(const Ipv6Bytes& address) {
  EnsureWinsock();
  in6_addr raw{};
  std::memcpy(&raw, address.data(), address.size());
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &raw, text, sizeof text) == nullptr) return {};
  return text;
}

std::string FormatEndpoint(const std::string& host, std::uint16_t port) {
  return "[" + host + "]:" + std::to_string(port);
}

}  // namespace Quillbay::Network
