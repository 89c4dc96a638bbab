#pragma once
// DNS messages as multicast DNS carries them (RFC 1035 wire form with the RFC 6762 meaning
// of the top class bit): names, questions, the record types DNS-SD needs, and a strict
// decoder for packets from anyone on the link. Pure functions; any thread.
//
// The decoder refuses the whole packet at the first fault: a read past the end, a
// compression pointer that does not point backwards, a label over 63 bytes, a name over
// 255 bytes, record data that overruns its length or does not fill it, a TXT record over
// kMaxDnsTxtDataBytes, or bytes after the last record. TTLs with the top bit set read as 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillbay::Network {

inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsTypePtr = 12;
inline constexpr std::uint16_t kDnsTypeTxt = 16;
inline constexpr std::uint16_t kDnsTypeAaaa = 28;
inline constexpr std::uint16_t kDnsTypeSrv = 33;
inline constexpr std::uint16_t kDnsTypeNsec = 47;
inline constexpr std::uint16_t kDnsTypeAny = 255;
inline constexpr std::uint16_t kDnsClassIn = 1;

inline constexpr std::uint16_t kDnsFlagResponse = 0x8000;
inline constexpr std::uint16_t kDnsFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kDnsFlagTruncated = 0x0200;

inline constexpr std::size_t kMaxDnsLabelBytes = 63;
inline constexpr std::size_t kMaxDnsNameWireBytes = 255;
// RFC 6763 6.1 asks for TXT records under 1300 bytes and allows up to a whole packet; a
// record beyond 8900 bytes cannot come from a sane peer inside a 9000-byte packet.
inline constexpr std::size_t kMaxDnsTxtDataBytes = 8900;

// A domain name as its labels, without the root. A label is raw bytes (UTF-8 in practice)
// and may hold dots and spaces, as DNS-SD instance labels do.
using DnsName = std::vector<std::string>;

// Labels joined by "."; a "." or "\" inside a label is written with a "\" before it.
std::string DnsNameToText(const DnsName& name);
// The reverse of DnsNameToText; one trailing "." is allowed. Empty for an empty label, a
// label over 63 bytes, a name over 255 wire bytes, a dangling "\" or an empty text.
std::optional<DnsName> DnsNameFromText(const std::string& text);
// DNS names compare ignoring ASCII case.
bool SameDnsName(const DnsName& a, const DnsName& b);
// The text form in ASCII lower case: equal keys for names that SameDnsName calls equal.
std::string DnsNameKey(const DnsName& name);
// True when `name` ends with the labels of `suffix` (ignoring case).
bool DnsNameEndsWith(const DnsName& name, const DnsName& suffix);

struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t qclass = kDnsClassIn;  // Without the unicast-response bit.
  bool unicastResponse = false;        // The top bit of the class (QU question).
  bool operator==(const DnsQuestion&) const = default;
};

// One resource record. Only the data fields of `type` are meaningful; other types keep
// their data undecoded in `data`.
struct DnsRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t rclass = kDnsClassIn;  // Without the cache-flush bit.
  bool cacheFlush = false;             // The top bit of the class: a unique record.
  std::uint32_t ttl = 0;
  DnsName target;  // PTR target, SRV target.
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::vector<std::string> strings;  // TXT character strings, each at most 255 bytes.
  std::vector<std::uint8_t> data;    // A (4 bytes), AAAA (16 bytes) or another type's data.
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;
  bool IsResponse() const { return (flags & kDnsFlagResponse) != 0; }
  bool operator==(const DnsMessage&) const = default;
};

// Wire form with name compression (owner names, PTR and SRV targets). The caller gives
// valid names (as DnsNameFromText makes them) and TXT strings of at most 255 bytes; an
// empty TXT string list is written as the one empty string RFC 6763 6.1 asks for.
std::vector<std::uint8_t> EncodeDnsMessage(const DnsMessage& message);

// The message, or empty when the packet breaks any rule above.
std::optional<DnsMessage> DecodeDnsMessage(const std::uint8_t* data, std::size_t size);
inline std::optional<DnsMessage> DecodeDnsMessage(const std::vector<std::uint8_t>& bytes) {
  return DecodeDnsMessage(bytes.data(), bytes.size());
}

// The record data in uncompressed wire form, names in their own case: the bytes that the
// probe tie-break of RFC 6762 8.2 compares.
std::vector<std::uint8_t> RecordDataBytes(const DnsRecord& record);
// Same name, type, class and data (names ignoring case); TTL and cache-flush bit ignored.
bool SameRecord(const DnsRecord& a, const DnsRecord& b);
// Same data only.
bool SameRecordData(const DnsRecord& a, const DnsRecord& b);

}  // namespace Quillbay::Network
