#pragma once
// One peer found by DNS-SD as the discovery manager hands it to its listener, and the
// comparisons by which the manager tells whether a fresh resolve changed anything about it.
// Plain values and pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "network/addresses/ipv6_interfaces.h"

namespace Quillbay::Network {

struct BonjourDiscoveryDevice {
  std::string id;                       // TXT "id": the peer's device id.
  std::string name;                     // TXT "name"; may be empty.
  std::string serviceInstance;          // "label._quillbay-clip._tcp.local" as browsed.
  std::vector<Ipv6Endpoint> endpoints;  // Probe candidates, in the order they were built.
  // The endpoint to connect to: the first candidate, a still-listed one that was reachable,
  // or the one that answered the latest passing probe.
  Ipv6Endpoint endpoint;
  std::uint32_t w = 0;       // TXT "w"; 0 when absent or not a number.
  std::uint32_t h = 0;       // TXT "h"; 0 when absent or not a number.
  std::uint32_t os = 0;      // TXT "os"; 1 to 4 in an accepted record.
  double lastSeen = 0;       // Steady-clock seconds of the latest resolve.
  double lastReachable = 0;  // Steady-clock seconds of the latest passing probe; 0 until then.
  // Carried over between resolves and cleared when a probe passes or the endpoints change;
  // nothing gives them another value yet.
  std::uint64_t probeDetailNumber = 0;
  std::string probeDetailText;
  bool reachable = false;  // The latest completed probe of the current endpoints passed.

  bool operator==(const BonjourDiscoveryDevice&) const = default;
};

// The text before the first "%", or the whole text.
std::string StripScopeSuffix(const std::string& address);

// Same address once unscoped, same port and same interface index; the name is ignored.
bool SameEndpoint(const Ipv6Endpoint& a, const Ipv6Endpoint& b);

// Same length, and every element of `a` has a SameEndpoint partner in `b`, in any order.
bool SameEndpointSet(const std::vector<Ipv6Endpoint>& a, const std::vector<Ipv6Endpoint>& b);

// Same id, name, service instance, w, h, os and endpoint set. The chosen endpoint, the times,
// the probe details and reachability are the manager's own bookkeeping and are ignored.
bool SameDevice(const BonjourDiscoveryDevice& a, const BonjourDiscoveryDevice& b);

// "[address%index]:port" for log lines; "unknown" stands in for an empty address, and the
// index is added only when it is not 0 and the address has no "%" yet.
std::string DescribeEndpoint(const Ipv6Endpoint& endpoint);

}  // namespace Quillbay::Network
