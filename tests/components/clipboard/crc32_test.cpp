#include "components/clipboard/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillbay::Components {
namespace {

std::uint32_t CrcOf(const std::string& text, std::uint32_t crc = 0) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), crc);
}

TEST(Crc32Test, PublishedCheckValues) {
  EXPECT_EQ(CrcOf(""), 0u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u) << "the catalogue check value of CRC-32";
  EXPECT_EQ(CrcOf("IEND"), 0xAE426082u) << "the CRC every PNG ends with";
}

TEST(Crc32Test, ContinuesAcrossPieces) {
  EXPECT_EQ(CrcOf("56789", CrcOf("1234")), CrcOf("123456789"));
}

// Bit by bit, straight from the polynomial: what the eight-byte steps must agree with.
std::uint32_t BitwiseCrc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32Test, AgreesWithTheBitwiseCrcAtEveryLengthAndOffsetAroundTheEightByteSteps) {
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t size = 0; offset + size <= bytes.size(); ++size) {
      ASSERT_EQ(Crc32(bytes.data() + offset, size), BitwiseCrc(bytes.data() + offset, size))
          << "offset " << offset << ", " << size << " bytes";
    }
  }
}

}  // namespace
}  // namespace Quillbay::Components
