#pragma once
// Our own DNS-SD over multicast DNS, behind the DnsSdService seam: what discovery uses on
// the host build and wherever the Windows DNS-SD functions are missing (Wine, Windows
// before 10 1809).

#include <memory>
#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_service.h"
#include "network/mdns/mdns_querier.h"

namespace Quillbay::Network {

struct MdnsServiceOptions {
  // The interfaces to run on, by adapter name; empty means every interface that is up,
  // multicast-capable and not loopback. Naming one allows loopback and test links.
  std::vector<std::string> interfaceNames;
  // The first label of the host name when a registration names no host; empty means this
  // computer's name.
  std::string hostLabel;
  MdnsQuerierTimes times;
};

// Opens the sockets and starts the network thread and the callback threads. When neither
// socket family can be opened, the reason is logged and every call of the service returns
// kDnsSdNotSupported. The service stops when destroyed; it must not be destroyed from one
// of its own callbacks.
std::unique_ptr<DnsSdService> CreateMdnsService(MdnsServiceOptions options = {});

}  // namespace Quillbay::Network
