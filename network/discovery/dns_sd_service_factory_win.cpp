// Win32: the platform's DNS-SD service. The DnsService* functions of DNSAPI when every one of
// them can be bound at run time (Windows 10 1809 and later); otherwise, as under Wine, where
// they are not exported and a static import would abort the process at its first call, our
// own multicast DNS layer.
#include <string>
#include <utility>

#include "network/discovery/dns_sd_service_factory.h"
#include "network/dns_sd/dnsapi_dns_sd_service_win.h"
#include "network/log/log.h"
#include "network/mdns/mdns_service.h"

namespace Quillbay::Network {

std::unique_ptr<DnsSdService> CreateDnsSdService() {
  std::string missing;
  std::shared_ptr<const DnsApiFunctions> functions = BindDnsApiFunctions(missing);
  if (!functions) {
    std::unique_ptr<DnsSdService> service = CreateMdnsService();
    Log("Discovery", "Windows DNS-SD functions unavailable missing=" + missing + "; DNS-SD uses " +
                         service->Name());
    return service;
  }
  Log("Discovery", "Windows DNS-SD functions bound from dnsapi.dll");
  return MakeDnsApiDnsSdService(std::move(functions));
}

}  // namespace Quillbay::Network
