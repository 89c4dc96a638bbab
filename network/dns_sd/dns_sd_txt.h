#pragma once
// DNS-SD TXT records (RFC 6763 6): each property is one character string "key=value", in
// the order given. Pure functions; any thread.

#include <optional>
#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Network {

// The character strings for `properties`; empty when a key is empty, holds "=" or a byte
// outside printable ASCII, a key repeats (ignoring case), or a "key=value" exceeds 255 bytes.
std::optional<std::vector<std::string>> EncodeTxtProperties(
    const std::vector<DnsSdTxtProperty>& properties);

// The properties of received strings in order: "key" alone has an empty value, empty
// strings and strings starting with "=" are skipped, and of repeated keys (ignoring case)
// only the first counts, as RFC 6763 6.4 asks.
std::vector<DnsSdTxtProperty> DecodeTxtStrings(const std::vector<std::string>& strings);

}  // namespace Quillbay::Network
