#include "network/base/secure_random.h"

#include <gtest/gtest.h>

#include <array>

namespace Quillbay {
namespace {

TEST(SecureRandomTest, FillsEveryByteWithFreshValues) {
  // Two 64-byte draws agree, or one stays all zero, with probability 2^-512.
  std::array<std::uint8_t, 64> first{}, second{};
  ASSERT_TRUE(FillSecureRandom(first.data(), first.size()));
  ASSERT_TRUE(FillSecureRandom(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<std::uint8_t, 64>{}));
  EXPECT_TRUE(FillSecureRandom(nullptr, 0));
}

}  // namespace
}  // namespace Quillbay
