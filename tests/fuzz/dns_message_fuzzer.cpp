// A multicast DNS message as anyone on the link may send it. Oracle: a message that decodes
// encodes, and that encoding decodes to the same records.
#include "network/mdns/dns_message.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<DnsMessage> message = DecodeDnsMessage(data, size);
  if (!message) return 0;
  const std::vector<std::uint8_t> encoded = EncodeDnsMessage(*message);
  const std::optional<DnsMessage> again = DecodeDnsMessage(encoded);
  QUILLBAY_FUZZ_CHECK(again.has_value());
  QUILLBAY_FUZZ_CHECK(EncodeDnsMessage(*again) == encoded);
  return 0;
}
