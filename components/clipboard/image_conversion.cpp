#include "components/clipboard/image_conversion.h"

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/images/image_codec.h"

namespace Quillbay::Components {

std::optional<BgraImage> DecodeImageToBgra(const std::vector<std::uint8_t>& data, bool requirePng) {
  if (data.empty() || data.size() > kMaxEncodedImageBytes) return std::nullopt;
  if (requirePng && !IsValidPng(data)) return std::nullopt;
  return DecodeImage(data, requirePng ? ImageContainers::kPngOnly : ImageContainers::kCommon);
}

std::optional<std::vector<std::uint8_t>> EncodeBgraToPng(const BgraImage& image) {
  if (!IsValidBgraImage(image)) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> png = EncodePng(image);
  if (!png || !IsValidPng(*png)) return std::nullopt;
  return png;
}

}  // namespace Quillbay::Components
