#include "components/images/png_data_bound.h"

#include <cstring>

#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::uint64_t kLargestDeflateRatio = 1032;

std::uint64_t Channels(std::uint8_t colorType) {
  switch (colorType) {
    case 2:
      return 3;  // Truecolour.
    case 4:
      return 2;  // Greyscale with alpha.
    case 6:
      return 4;  // Truecolour with alpha.
    default:
      return 1;  // Greyscale, indexed colour.
  }
}

}  // namespace

bool PngDataCanHoldImage(const std::vector<std::uint8_t>& data) {
  constexpr std::size_t kHeaderEnd = 8 + 8 + 13;  // Signature, IHDR's length and type, fields.
  if (data.size() < kHeaderEnd || std::memcmp(data.data(), kSignature, 8) != 0 ||
      std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
    return true;
  }
  const std::uint8_t* header = data.data() + 16;
  const std::uint64_t width = Network::ReadBigEndian32(header);
  const std::uint64_t height = Network::ReadBigEndian32(header + 4);
  const std::uint64_t rowBytes = (width * Channels(header[9]) * header[8] + 7) / 8;
  if (rowBytes == 0) return true;

  std::uint64_t compressed = 0;
  for (std::size_t at = 8; data.size() - at >= 12;) {
    const std::uint64_t length = Network::ReadBigEndian32(data.data() + at);
    if (length > data.size() - at - 12) break;
    if (std::memcmp(data.data() + at + 4, "IDAT", 4) == 0) compressed += length;
    at += 12 + static_cast<std::size_t>(length);
  }
  // Rows the data could fill, without multiplying anything past 64 bits.
  return compressed * kLargestDeflateRatio / rowBytes >= height;
}

}  // namespace Quillbay::Components
