#pragma once
// Everything the discovery manager takes from the system, gathered so that a test can hand it
// a scripted DNS-SD service, a prober, a clock and made-up interface tables instead. Every
// member but dnsSd may be left empty; the manager then uses the real one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/addresses/ipv6_interfaces.h"
#include "network/addresses/local_host_info.h"
#include "network/discovery/discovery_clock.h"
#include "network/dns_sd/dns_sd_service.h"
#include "network/probe/reachability_probe.h"

namespace Quillbay::Network {

// Shaped as ProbeCandidates: candidates, expected instance id, per-candidate time-out in
// seconds and the stop callback.
using DiscoveryProbe = std::function<TcpProbeOutcome(
    const std::vector<Ipv6Endpoint>&, const std::string&, double, const std::function<bool()>&)>;

struct BonjourDiscoveryEnvironment {
  std::shared_ptr<DnsSdService> dnsSd;                                  // Required.
  DiscoveryProbe probe;                                                 // ProbeCandidates.
  std::shared_ptr<DiscoveryClock> clock;                                // The steady clock.
  std::function<LocalHostInfo()> localHostInfo;                         // GetLocalHostInfo.
  std::function<std::vector<LocalIpv6Interface>()> localInterfaces;     // ListLocalIpv6Interfaces.
  std::function<std::optional<std::vector<Ipv6Neighbor>>()> neighbors;  // ReadIpv6NeighborTable.
  std::function<void(const std::string&)> log;  // Log with the tag "Discovery".
};

// The given environment with every empty member but dnsSd filled with the real one.
BonjourDiscoveryEnvironment CompleteDiscoveryEnvironment(BonjourDiscoveryEnvironment environment);

// The real environment, with the platform's DNS-SD service (CreateDnsSdService).
BonjourDiscoveryEnvironment SystemDiscoveryEnvironment();

}  // namespace Quillbay::Network
