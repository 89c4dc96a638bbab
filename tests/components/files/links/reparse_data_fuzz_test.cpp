// Bounded, seeded fuzzing of the reparse-data parser: random bytes and mutations of good link
// data. The parser must neither crash nor read out of bounds (the sanitizers watch), must refuse
// with one of its own texts, and what it accepts must be the units its header points at, all
// inside the data. The seed is fixed so that a failure is reproducible.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/files/links/reparse_data.h"
#include "tests/components/files/support/reparse_bytes.h"

namespace Quillbay::Components::Files {
namespace {

constexpr int kRounds = 200000;

std::uint32_t Field(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

void CheckOne(const std::vector<std::uint8_t>& bytes) {
  static const std::set<std::string> kTexts = {"invalid symbolic link data",
                                               "only relative symbolic links are supported",
                                               "empty symbolic link target"};
  const Result<std::u16string> parsed = ParseSymbolicLinkReparseData(bytes);
  if (parsed.error) {
    ASSERT_EQ(parsed.error->code, ErrorCode::kInvalidName);
    ASSERT_TRUE(kTexts.count(parsed.error->message)) << parsed.error->message;
    return;
  }
  ASSERT_GE(bytes.size(), 20u);
  const std::size_t offset = Field(bytes, 8, 2);
  const std::size_t length = Field(bytes, 10, 2);
  ASSERT_EQ(Field(bytes, 0, 4), kSymbolicLinkReparseTag);
  ASSERT_NE(Field(bytes, 16, 4) & kSymbolicLinkRelativeFlag, 0u);
  ASSERT_GT(length, 0u);
  ASSERT_LE(20 + offset + length, bytes.size());
  ASSERT_EQ(parsed.value->size() * 2, length);
  for (std::size_t i = 0; i < parsed.value->size(); ++i) {
    ASSERT_EQ((*parsed.value)[i], Field(bytes, 20 + offset + 2 * i, 2));
  }
}

TEST(ReparseDataFuzzTest, RandomAndMutatedDataIsReadSafely) {
  std::mt19937 random(20240917);
  const auto below = [&random](std::uint32_t limit) {
    return std::uniform_int_distribution<std::uint32_t>(0, limit - 1)(random);
  };
  ReparseBytes good;
  good.substitute = u"folder\\file.txt";
  good.print = u"folder\\file.txt";
  const std::vector<std::uint8_t> seed = good.Build();

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::uint8_t> bytes;
    if (round % 4 == 0) {
      bytes.resize(below(96));
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(below(256));
      // Half of the random headers carry the right tag and flag, to get past the first checks.
      if (bytes.size() >= 20 && below(2) == 0) {
        bytes[0] = 0x0C, bytes[1] = 0x00, bytes[2] = 0x00, bytes[3] = 0xA0;
        bytes[16] |= 1;
      }
    } else {
      bytes = seed;
      for (std::uint32_t edits = 1 + below(3); edits > 0; --edits) {
        switch (below(4)) {
          case 0:  // A byte of the header's offsets and lengths.
            bytes[8 + below(8)] = static_cast<std::uint8_t>(below(256));
            break;
          case 1:  // Any byte.
            bytes[below(static_cast<std::uint32_t>(bytes.size()))] ^=
                static_cast<std::uint8_t>(1 + below(255));
            break;
          case 2:  // Cut the data short.
            bytes.resize(below(static_cast<std::uint32_t>(bytes.size()) + 1));
            break;
          default:  // Grow it.
            bytes.resize(bytes.size() + below(8));
            break;
        }
        if (bytes.size() < 20) break;
      }
    }
    CheckOne(bytes);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
