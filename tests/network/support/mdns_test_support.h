#pragma once
// Shared pieces of the multicast DNS engine tests: fixed time and randomness, two made-up
// interfaces, and packets that pass through the codec both ways, so that every test sees
// exactly what would go on the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/mdns/mdns_engine.h"

namespace Quillbay::Network::MdnsTesting {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline const MdnsTime kStart = MdnsTime{} + std::chrono::hours(1);

inline MdnsRandom NoRandomness() {
  return [](std::uint32_t) { return 0u; };
}

inline DnsName Name(const std::string& text) { return DnsNameFromText(text).value(); }

inline MdnsInterface LinkTwo() {
  return {2, "eth2", {{169, 254, 1, 10}}, {ParseIpv6Address("fe80::10").value()}};
}
inline MdnsInterface LinkThree() {
  return {3,
          "eth3",
          {{169, 254, 3, 10}},
          {ParseIpv6Address("fe80::30").value(), ParseIpv6Address("2001:db8::30").value()}};
}

inline MdnsEndpoint Peer(std::uint32_t interfaceIndex, std::uint16_t port = kMdnsPort) {
  MdnsEndpoint from;
  from.address = ParseIpv6Address("fe80::99").value();
  from.port = port;
  from.interfaceIndex = interfaceIndex;
  return from;
}

inline void Deliver(MdnsEngine& engine, const DnsMessage& message, const MdnsEndpoint& from,
                    MdnsTime now) {
  const std::vector<std::uint8_t> bytes = EncodeDnsMessage(message);
  ASSERT_TRUE(engine.HandlePacket(bytes.data(), bytes.size(), from, now));
}

// The outbox, with every packet re-read from its wire form.
inline MdnsOutbox Take(MdnsEngine& engine) {
  MdnsOutbox out = engine.TakeOutbox();
  for (MdnsOutgoing& packet : out.packets) {
    auto decoded = DecodeDnsMessage(EncodeDnsMessage(packet.message));
    EXPECT_TRUE(decoded.has_value());
    if (decoded) packet.message = std::move(*decoded);
  }
  return out;
}

inline DnsRecord Record(const std::string& name, std::uint16_t type, std::uint32_t ttl) {
  DnsRecord record;
  record.name = Name(name);
  record.type = type;
  record.ttl = ttl;
  return record;
}

inline DnsRecord PtrRecord(const std::string& name, const std::string& target, std::uint32_t ttl) {
  DnsRecord record = Record(name, kDnsTypePtr, ttl);
  record.target = Name(target);
  return record;
}

inline DnsRecord SrvRecord(const std::string& name, const std::string& host, std::uint16_t port,
                           std::uint32_t ttl = 120) {
  DnsRecord record = Record(name, kDnsTypeSrv, ttl);
  record.cacheFlush = true;
  record.port = port;
  record.target = Name(host);
  return record;
}

inline DnsRecord TxtRecord(const std::string& name, std::vector<std::string> strings,
                           std::uint32_t ttl = 4500) {
  DnsRecord record = Record(name, kDnsTypeTxt, ttl);
  record.cacheFlush = true;
  record.strings = std::move(strings);
  return record;
}

inline DnsRecord AddressRecord(const std::string& name, const std::string& text,
                               std::uint32_t ttl = 120) {
  DnsRecord record;
  record.name = Name(name);
  record.cacheFlush = true;
  record.ttl = ttl;
  if (const auto ipv6 = ParseIpv6Address(text)) {
    record.type = kDnsTypeAaaa;
    record.data.assign(ipv6->begin(), ipv6->end());
  } else {
    record.type = kDnsTypeA;
    unsigned a, b, c, d;
    EXPECT_EQ(std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
    record.data = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                   static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  }
  return record;
}

inline DnsMessage Response(std::vector<DnsRecord> answers) {
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  message.answers = std::move(answers);
  return message;
}

inline DnsMessage Query(std::vector<DnsQuestion> questions, std::vector<DnsRecord> known = {}) {
  DnsMessage message;
  message.questions = std::move(questions);
  message.answers = std::move(known);
  return message;
}

// "TYPE name" for each record, e.g. "SRV abc._quillbay-clip._tcp.local", in order.
inline std::vector<std::string> Describe(const std::vector<DnsRecord>& records) {
  std::vector<std::string> texts;
  for (const DnsRecord& r : records) {
    const char* type = r.type == kDnsTypePtr    ? "PTR"
                       : r.type == kDnsTypeSrv  ? "SRV"
                       : r.type == kDnsTypeTxt  ? "TXT"
                       : r.type == kDnsTypeA    ? "A"
                       : r.type == kDnsTypeAaaa ? "AAAA"
                                                : "?";
    texts.push_back(std::string(type) + " " + DnsNameToText(r.name));
  }
  return texts;
}

}  // namespace Quillbay::Network::MdnsTesting
