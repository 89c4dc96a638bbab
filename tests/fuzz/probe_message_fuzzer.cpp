// A reachability probe as anyone on the link may send it. Oracle: a probe that decodes encodes
// back to the same bytes.
#include "network/probe/probe_message.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProbeMessage message;
  if (!DecodeProbeMessage(data, size, message)) return 0;
  QUILLBAY_FUZZ_CHECK(EncodeProbeMessage(message.id, message.instanceId) ==
                      std::vector<std::uint8_t>(data, data + size));
  return 0;
}
