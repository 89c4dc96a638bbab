#pragma once
// Windows only: the DnsSdService seam over the DNS-SD functions of DNSAPI. Those functions
// exist only on Windows 10 1809 and later (and not under Wine, where a statically imported
// one aborts the process at its first call), so they are never imported: they are looked up
// in dnsapi.dll at run time, and the service works through the table of pointers found.
// Included only by _win.cpp files.

#include <memory>
#include <string>

#include "network/dns_sd/dns_sd_service.h"
#include "network/socket/socket_compat.h"
// windns.h needs the Windows types from socket_compat.h first.
#include <windns.h>

namespace Quillbay::Network {

// Every DNSAPI function discovery calls. The types come from the toolchain's windns.h; no
// call goes through its declarations.
struct DnsApiFunctions {
  decltype(&::DnsServiceConstructInstance) constructInstance = nullptr;
  decltype(&::DnsServiceFreeInstance) freeInstance = nullptr;
  decltype(&::DnsServiceRegister) registerService = nullptr;
  decltype(&::DnsServiceDeRegister) deregisterService = nullptr;
  decltype(&::DnsServiceBrowse) browse = nullptr;
  decltype(&::DnsServiceBrowseCancel) browseCancel = nullptr;
  decltype(&::DnsServiceResolve) resolve = nullptr;
  decltype(&::DnsServiceResolveCancel) resolveCancel = nullptr;
  decltype(&::DnsQuery_W) query = nullptr;
  decltype(&::DnsFree) free = nullptr;

  bool operator==(const DnsApiFunctions&) const = default;
};

// Looks every function up in dnsapi.dll; null with the name of the first one missing (or of
// the library) in `missing`. A bound library stays loaded for the life of the process,
// since DNSAPI's threads may call back at any time.
std::shared_ptr<const DnsApiFunctions> BindDnsApiFunctions(std::string& missing);

// The service over a bound table (or over one a test made up). DNSAPI is one per process, and
// every table in a process must hold the same functions: what DNSAPI brings to a callback
// after its request was released is freed with the first table.
std::unique_ptr<DnsSdService> MakeDnsApiDnsSdService(std::shared_ptr<const DnsApiFunctions> api);

// The portable form of what DNSAPI hands over: UTF-16 to UTF-8, addresses to bytes, TXT
// properties with a null key or value skipped.
DnsSdInstance InstanceFromDnsApi(const DNS_SERVICE_INSTANCE& instance);

}  // namespace Quillbay::Network
