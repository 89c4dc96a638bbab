#pragma once
// The records of the "_quillbay-clip._tcp.local" service as this computer publishes them and
// as peers' records are read: the instance name and its label, the TXT properties and their
// numbers, and the one-line description of a resolved instance for the log. Pure functions;
// any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "network/discovery/bonjour_service_config.h"
#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Network {

inline constexpr char kQuillbayServiceType[] = "_quillbay-clip._tcp.local";

// instanceId + "." + the service type.
std::string BuildServiceInstanceName(const std::string& instanceId);

// The nine published properties, in the order peers have always seen them: id, name, w, h,
// os, dp, tls, pair, dhello.
std::vector<DnsSdTxtProperty> BuildServiceTxt(const BonjourServiceConfig& config);

// The part of an instance name in front of ".<service type>", trailing dots ignored and the
// type compared ignoring ASCII case; empty when the name is of another type or is the bare
// type.
std::string InstanceLabelFromServiceName(const std::string& serviceInstance);

// The value of the first property whose key equals `key` ignoring ASCII case; empty when
// there is none.
std::string FindTxtValue(const DnsSdInstance& instance, const std::string& key);

// A TXT number read as wcstoul reads base 10 on Windows: leading white space and one sign are
// allowed, a minus negates modulo 2^32 and an overflow gives 4294967295. Empty text, text
// without digits and text with anything after the number give 0.
std::uint32_t ParseTxtUnsigned(const std::string& text);

// "SRV owner=... target=... port=... priority=... weight=... A=... AAAA=... interface=...",
// with "<none>" for a missing name or address.
std::string DescribeServiceInstance(const DnsSdInstance& instance);

}  // namespace Quillbay::Network
