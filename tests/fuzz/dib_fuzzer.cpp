// A DIB as a peer sends it (payload kind 2) or another program leaves it on the clipboard.
// Oracles: a DIB that converts passes the DIB rule and gives an image within the bounds; that
// image written as a CF_DIBV5 block converts back to the same pixels.
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"
#include "tests/fuzz/fuzz_check.h"

using namespace Quillbay;
using namespace Quillbay::Components;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> dib(data, data + size);
  const bool valid = IsValidDib(dib);
  const std::optional<BgraImage> image = DibToBgra(dib);
  if (!image) return 0;
  QUILLBAY_FUZZ_CHECK(valid);
  QUILLBAY_FUZZ_CHECK(IsValidBgraImage(*image));
  const std::optional<std::vector<std::uint8_t>> v5 = BgraToDibV5(*image);
  QUILLBAY_FUZZ_CHECK(v5.has_value() && IsValidDib(*v5));
  QUILLBAY_FUZZ_CHECK(DibToBgra(*v5) == image);
  return 0;
}
