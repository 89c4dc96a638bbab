#pragma once
// What the multicast DNS logic hands to its transport and to its callers: packets to send
// and completions to report. The logic only appends; the service takes both out after each
// step and sends and reports them with no lock held.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_service.h"
#include "network/mdns/dns_message.h"

namespace Quillbay::Network {

inline constexpr std::uint16_t kMdnsPort = 5353;

// Where a packet came from, or where a unicast answer goes.
struct MdnsEndpoint {
  bool ipv6 = true;
  std::array<std::uint8_t, 16> address{};  // IPv4 in the first four bytes.
  std::uint16_t port = kMdnsPort;
  std::uint32_t interfaceIndex = 0;  // 0 when the system did not say.
  bool operator==(const MdnsEndpoint&) const = default;
};

struct MdnsOutgoing {
  // The interface to send on; 0 means every interface.
  std::uint32_t interfaceIndex = 0;
  // Empty: multicast on both families. Otherwise a unicast answer to this endpoint.
  std::optional<MdnsEndpoint> destination;
  DnsMessage message;
};

struct MdnsEvent {
  enum class Kind { kRegister, kBrowse, kResolve, kHostQuery };
  Kind kind = Kind::kRegister;
  DnsSdRequestId requestId = 0;  // 0 for the registration.
  std::uint32_t status = kDnsSdSuccess;
  DnsSdInstance instance;              // kRegister, kResolve.
  DnsSdBrowseRecord browseRecord;      // kBrowse.
  std::vector<std::string> addresses;  // kHostQuery.
};

struct MdnsOutbox {
  std::vector<MdnsOutgoing> packets;
  std::vector<MdnsEvent> events;
};

}  // namespace Quillbay::Network
