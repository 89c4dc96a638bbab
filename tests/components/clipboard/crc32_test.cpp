#include "components/clipboard/crc32.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace Quillbay::Components
