#pragma once
// A whole DNS-SD announcement of one instance, as a peer sends it, for the tools and benchmarks
// that make many: PTR, SRV, TXT and the host's address, the instance and its host named after
// one label.

#include <cstdint>
#include <string>
#include <vector>

#include "network/mdns/dns_message.h"

namespace Quillbay::Network::Testing {

// `addressType` is kDnsTypeA or kDnsTypeAaaa, with `address` its 4 or 16 bytes.
inline DnsMessage InstanceAnnouncement(const std::string& type, const std::string& label,
                                       std::vector<std::string> txt, std::uint16_t addressType,
                                       std::vector<std::uint8_t> address) {
  const DnsName instance = DnsNameFromText(label + "." + type).value();
  const DnsName host = DnsNameFromText(label + ".local").value();
  DnsRecord ptr;
  ptr.name = DnsNameFromText(type).value();
  ptr.type = kDnsTypePtr;
  ptr.ttl = 4500;
  ptr.target = instance;
  DnsRecord srv;
  srv.name = instance;
  srv.type = kDnsTypeSrv;
  srv.cacheFlush = true;
  srv.ttl = 120;
  srv.port = 15040;
  srv.target = host;
  DnsRecord text;
  text.name = instance;
  text.type = kDnsTypeTxt;
  text.cacheFlush = true;
  text.ttl = 4500;
  text.strings = std::move(txt);
  DnsRecord addressRecord;
  addressRecord.name = host;
  addressRecord.type = addressType;
  addressRecord.cacheFlush = true;
  addressRecord.ttl = 120;
  addressRecord.data = std::move(address);
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  message.answers = {ptr, srv, text, addressRecord};
  return message;
}

}  // namespace Quillbay::Network::Testing
