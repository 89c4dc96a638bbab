#include "network/base/random_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace Quillbay {
namespace {

TEST(RandomSourceTest, DrawsAgainWhileEveryByteIsZero) {
  int calls = 0;
  const RandomSource source = [&calls](std::uint8_t* data, std::size_t size) {
    std::memset(data, 0, size);
    if (++calls == 3) data[size - 1] = 0x5A;
    return true;
  };
  const std::array<std::uint8_t, 16> drawn = DrawNonZeroRandom<16>(source);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(drawn,
            (std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A}));
}

TEST(RandomSourceTest, FailingGeneratorThrowsSecureRandomUnavailable) {
  const RandomSource failing = [](std::uint8_t*, std::size_t) { return false; };
  try {
    DrawNonZeroRandom<32>(failing);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "secure random unavailable");
  }
}

}  // namespace
}  // namespace Quillbay
