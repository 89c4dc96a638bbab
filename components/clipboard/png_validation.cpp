// The PNG rule: a chunk walk that checks framing and CRC of every chunk and the header's
// limits, without decoding any image data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/crc32.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kMinPngBytes = 45;
constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kChunkFramingBytes = 12;  // Length, type and CRC.
constexpr std::uint32_t kHeaderDataBytes = 13;
constexpr std::uint32_t kMaxDimension = 0x7FFFFFFF;
constexpr std::uint64_t kMaxPixels = 0x4000000;

bool IsType(const std::uint8_t* type, const char (&name)[5]) {
  return std::memcmp(type, name, 4) == 0;
}

// The colour type and bit depth pairs the PNG standard allows.
bool IsAllowedDepth(std::uint8_t colorType, std::uint8_t depth) {
  switch (colorType) {
    case 0:  // Greyscale.
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // Indexed colour.
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // Truecolour.
    case 4:  // Greyscale with alpha.
    case 6:  // Truecolour with alpha.
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

bool IsValidHeader(const std::uint8_t* data) {
  const std::uint32_t width = Network::ReadBigEndian32(data);
  const std::uint32_t height = Network::ReadBigEndian32(data + 4);
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) return false;
  if (static_cast<std::uint64_t>(width) * height > kMaxPixels) return false;
  const std::uint8_t depth = data[8], colorType = data[9];
  const std::uint8_t compression = data[10], filter = data[11], interlace = data[12];
  return IsAllowedDepth(colorType, depth) && compression == 0 && filter == 0 && interlace <= 1;
}

}  // namespace

bool IsValidPng(const std::vector<std::uint8_t>& d) {
  if (d.size() < kMinPngBytes || d.size() > kMaxClipboardDataBytes) return false;
  if (std::memcmp(d.data(), kSignature, sizeof kSignature) != 0) return false;

  std::size_t at = sizeof kSignature;
  bool first = true, sawData = false;
  while (d.size() - at >= kChunkFramingBytes) {
    const std::size_t length = Network::ReadBigEndian32(d.data() + at);
    if (length > d.size() - at - kChunkFramingBytes) return false;
    const std::uint8_t* type = d.data() + at + 4;
    const std::uint8_t* data = type + 4;
    if (Crc32(type, 4 + length) != Network::ReadBigEndian32(data + length)) return false;
    const std::size_t end = at + kChunkFramingBytes + length;

    if (first) {
      if (!IsType(type, "IHDR") || length != kHeaderDataBytes || !IsValidHeader(data)) return false;
      first = false;
    } else if (IsType(type, "IHDR")) {
      return false;
    }
    if (IsType(type, "acTL")) return false;  // Animated: only the first frame would be shown.
    if (IsType(type, "IDAT")) sawData = true;
    if (IsType(type, "IEND")) return length == 0 && sawData && end == d.size();
    at = end;
  }
  return false;
}

}  // namespace Quillbay::Components
