#include "network/discovery/bonjour_discovery_environment.h"

#include <utility>

#include "network/log/log.h"

namespace Quillbay::Network {

BonjourDiscoveryEnvironment CompleteDiscoveryEnvironment(BonjourDiscoveryEnvironment environment) {
  if (!environment.probe) environment.probe = ProbeCandidates;
  if (!environment.clock) environment.clock = MakeSteadyDiscoveryClock();
  if (!environment.localHostInfo) environment.localHostInfo = GetLocalHostInfo;
  if (!environment.localInterfaces) {
    environment.localInterfaces = [] { return ListLocalIpv6Interfaces(); };
  }
  if (!environment.neighbors) environment.neighbors = ReadIpv6NeighborTable;
  if (!environment.log) {
    environment.log = [](const std::string& message) { Log("Discovery", message); };
  }
  return environment;
}

}  // namespace Quillbay::Network
