#pragma once
// The choice of DNS-SD back end lives here, above both of them, so that the DNSAPI binding and
// our own multicast DNS layer never depend on each other.

#include <memory>

#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Network {

// The platform's service: the Windows DNS-SD functions when they can be bound, otherwise our
// own multicast DNS layer (always on the host build). Logs which one it chose.
std::unique_ptr<DnsSdService> CreateDnsSdService();

}  // namespace Quillbay::Network
