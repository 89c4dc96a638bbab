// A PNG as a peer sends it (payload kind 5): the PNG rule, then the decoding the clipboard
// write makes of it; and as another program may leave it on the clipboard, decoded without
// the rule. A mutated PNG rarely keeps its chunks' CRCs, which the rule checks first, so each
// input is also tried with every CRC made right. Oracles: what decodes under the rule passed
// it and is an image within the bounds; a small one encodes to a PNG that passes the rule and
// decodes to the same pixels.
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/crc32.h"
#include "components/clipboard/image_conversion.h"
#include "network/base/byte_order.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;

namespace {

// The same bytes with the CRC of every whole chunk rewritten.
std::vector<std::uint8_t> WithRightCrcs(std::vector<std::uint8_t> png) {
  std::size_t at = 8;
  while (png.size() >= at + 12) {
    const std::size_t length = Network::ReadBigEndian32(png.data() + at);
    if (length > png.size() - at - 12) break;
    const std::uint32_t crc = Crc32(png.data() + at + 4, 4 + length);
    for (int i = 0; i < 4; ++i) {
      png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    at += 12 + length;
  }
  return png;
}

void DecodeUnderTheRule(const std::vector<std::uint8_t>& png) {
  const bool valid = IsValidPng(png);
  const std::optional<BgraImage> image = DecodeImageToBgra(png, true);
  if (!image) return;
  QUILLBAY_FUZZ_CHECK(valid);
  QUILLBAY_FUZZ_CHECK(IsValidBgraImage(*image));
  // Encoding is costly: only small images go round.
  if (image->pixels.size() > (1u << 20)) return;
  const std::optional<std::vector<std::uint8_t>> again = EncodeBgraToPng(*image);
  QUILLBAY_FUZZ_CHECK(again.has_value() && IsValidPng(*again));
  QUILLBAY_FUZZ_CHECK(DecodeImageToBgra(*again, true) == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> png(data, data + size);
  DecodeUnderTheRule(png);
  const std::vector<std::uint8_t> fixed = WithRightCrcs(png);
  DecodeUnderTheRule(fixed);
  if (const std::optional<BgraImage> image = DecodeImageToBgra(fixed, false)) {
    QUILLBAY_FUZZ_CHECK(IsValidBgraImage(*image));
  }
  return 0;
}
