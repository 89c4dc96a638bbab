#include "components/clipboard/crc32.h"

namespace Quillbay::Components {
namespace {

// Plain arrays, not std::array: unoptimised test builds pay a call for each operator[].
struct Tables {
  std::uint32_t t[8][256];
};

// Eight tables, so that eight bytes are taken a step (a byte at a time, every PNG read and
// written paid a CRC pass of about 40 ms per 20 MB): table k gives the CRC of a byte followed
// by k zero bytes.
constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables.t[0][n] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t before = tables.t[k - 1][n];
      tables.t[k][n] = (before >> 8) ^ tables.t[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  crc = ~crc;
  const auto& t = kTables.t;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t low = (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                               std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24) ^
                              crc;
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; size > 0; ++data, --size) crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace Quillbay::Components
