#include "network/addresses/local_host_info.h"

#include "network/base/ascii_case.h"

namespace Quillbay::Network {
namespace {

constexpr char kLocalSuffix[] = ".local";
// Published when the system gives no host name, so the SRV record still has a target.
constexpr char kFallbackHostName[] = "QuillbayScreen";

}  // namespace

std::string ComputerNameOrFallback(const std::string& computerName) {
  return computerName.empty() ? kFallbackHostName : computerName;
}

LocalHostInfo MakeLocalHostInfo(const std::string& computerName,
                                const std::vector<HostAdapter>& adapters) {
  LocalHostInfo info;
  info.hostName = ComputerNameOrFallback(computerName);
  if (!EndsWithIgnoringAsciiCase(info.hostName, kLocalSuffix)) info.hostName += kLocalSuffix;

  for (const HostAdapter& adapter : adapters) {
    if (!adapter.up || adapter.softwareLoopback || !adapter.multicast) continue;
    for (const HostAdapterAddress& address : adapter.addresses) {
      if (!address.preferred) continue;
      if (address.ipv4 && !info.ipv4) info.ipv4 = address.ipv4;
      if (address.ipv6 && !info.ipv6) info.ipv6 = address.ipv6;
    }
  }
  return info;
}

LocalHostInfo GetLocalHostInfo() {
  return MakeLocalHostInfo(ReadComputerDnsHostName(), ReadHostAdapters());
}

}  // namespace Quillbay::Network
