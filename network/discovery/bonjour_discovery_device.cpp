#include "network/discovery/bonjour_discovery_device.h"

#include <algorithm>

#include "network/probe/reachability_probe.h"

namespace Quillbay::Network {

std::string StripScopeSuffix(const std::string& address) {
  return address.substr(0, address.find('%'));
}

bool SameEndpoint(const Ipv6Endpoint& a, const Ipv6Endpoint& b) {
  return a.port == b.port && a.interfaceIndex == b.interfaceIndex &&
         StripScopeSuffix(a.address) == StripScopeSuffix(b.address);
}

bool SameEndpointSet(const std::vector<Ipv6Endpoint>& a, const std::vector<Ipv6Endpoint>& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&b](const Ipv6Endpoint& endpoint) {
    return std::any_of(b.begin(), b.end(), [&endpoint](const Ipv6Endpoint& other) {
      return SameEndpoint(endpoint, other);
    });
  });
}

bool SameDevice(const BonjourDiscoveryDevice& a, const BonjourDiscoveryDevice& b) {
  return a.id == b.id && a.name == b.name && a.serviceInstance == b.serviceInstance && a.w == b.w &&
         a.h == b.h && a.os == b.os && SameEndpointSet(a.endpoints, b.endpoints);
}

std::string DescribeEndpoint(const Ipv6Endpoint& endpoint) {
  if (!endpoint.address.empty()) return FormatProbeEndpoint(endpoint);
  Ipv6Endpoint shown = endpoint;
  shown.address = "unknown";
  return FormatProbeEndpoint(shown);
}

}  // namespace Quillbay::Network
