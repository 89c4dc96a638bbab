// Kept apart from the rest of the environment so that a program which hands the manager its
// own DNS-SD service does not link the platform's.
#include "network/discovery/bonjour_discovery_environment.h"
#include "network/discovery/dns_sd_service_factory.h"

namespace Quillbay::Network {

BonjourDiscoveryEnvironment SystemDiscoveryEnvironment() {
  BonjourDiscoveryEnvironment environment;
  environment.dnsSd = CreateDnsSdService();
  return CompleteDiscoveryEnvironment(std::move(environment));
}

}  // namespace Quillbay::Network
