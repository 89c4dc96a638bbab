// A PNG as a peer sends it (payload kind 5): the PNG rule, then the decoding the clipboard
// write makes of it. Oracles: what decodes passed the rule (when the rule was asked for) and
// is an image within the bounds; its PNG encoding passes the rule and decodes to the same
// pixels.
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> png(data, data + size);
  const bool valid = IsValidPng(png);
  const std::optional<BgraImage> image = DecodeImageToBgra(png, true);
  if (!image) return 0;
  QUILLBAY_FUZZ_CHECK(valid);
  QUILLBAY_FUZZ_CHECK(IsValidBgraImage(*image));
  // Encoding is costly: only small images go round.
  if (image->pixels.size() > (1u << 20)) return 0;
  const std::optional<std::vector<std::uint8_t>> again = EncodeBgraToPng(*image);
  QUILLBAY_FUZZ_CHECK(again.has_value() && IsValidPng(*again));
  QUILLBAY_FUZZ_CHECK(DecodeImageToBgra(*again, true) == image);
  return 0;
}
