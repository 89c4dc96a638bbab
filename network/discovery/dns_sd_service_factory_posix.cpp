// Host build: there are no Windows DNS-SD functions, so discovery always runs on our own
// multicast DNS layer.
#include "network/discovery/dns_sd_service_factory.h"
#include "network/log/log.h"
#include "network/mdns/mdns_service.h"

namespace Quillbay::Network {

std::unique_ptr<DnsSdService> CreateDnsSdService() {
  std::unique_ptr<DnsSdService> service = CreateMdnsService();
  Log("Discovery", "DNS-SD uses " + service->Name());
  return service;
}

}  // namespace Quillbay::Network
