#include "network/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (const auto b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Sha256Digest digest{};
    ASSERT_TRUE(ComputeSha256(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size(),
                              digest));
    EXPECT_EQ(Hex(digest), c.digest);
  }
}

TEST(Sha256Test, IncrementalEqualsOneShot) {
  std::vector<std::uint8_t> data(100'000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Sha256Digest whole{}, pieces{};
  ASSERT_TRUE(ComputeSha256(data.data(), data.size(), whole));
  Sha256Hasher hasher;
  ASSERT_TRUE(hasher.Ok());
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
    ASSERT_TRUE(hasher.Update(data.data() + at, std::min(step, data.size() - at)));
  }
  ASSERT_TRUE(hasher.Finish(pieces));
  EXPECT_EQ(pieces, whole);
  EXPECT_FALSE(hasher.Update(data.data(), 1)) << "a finished hash cannot continue";
}

}  // namespace
}  // namespace Quillbay
