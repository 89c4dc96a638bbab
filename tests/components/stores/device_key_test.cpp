#include "components/stores/device_key.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay::Components {
namespace {

DeviceKey Ascending() {
  DeviceKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

DeviceKey Descending() {
  DeviceKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xFF - i);
  return key;
}

DeviceKey AbWith(std::uint8_t last) {
  DeviceKey key{};
  key.fill(0xAB);
  key[31] = last;
  return key;
}

TEST(DeviceKeyTest, HexForms) {
  DeviceKey key = Ascending();
  key[0] = 0x00;
  key[1] = 0xAB;
  const std::string hex = KeyToHex(key);
  EXPECT_EQ(hex, "00ab02030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(KeyFingerprint(key), "00ab020304050607");

  DeviceKey parsed{};
  ASSERT_TRUE(HexToKey(hex, parsed));
  EXPECT_EQ(parsed, key);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(HexToKey(upper, parsed)) << "either case reads";
  EXPECT_EQ(parsed, key);
}

TEST(DeviceKeyTest, HexToKeyRefusesAnythingElse) {
  const std::string good(64, 'a');
  struct Case {
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {good.substr(1), "63 digits"},
      {good + "a", "65 digits"},
      {"", "empty"},
      {"g" + good.substr(1), "letter beyond f"},
      {" a" + good.substr(2), "space inside a pair"},
      {"+a" + good.substr(2), "sign inside a pair"},
      {good.substr(2) + "0x", "0x prefix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DeviceKey out{};
    EXPECT_FALSE(HexToKey(c.text, out));
  }
}

// The expected codes were worked out outside the program, from the definition: SHA-256 of
// "Quillbay Clipboard Pairing v1", the smaller key and the larger, first 8 bytes big-endian,
// modulo 1000000:
//   { printf 'Quillbay Clipboard Pairing v1'; echo -n "$SMALLER$LARGER" | xxd -r -p; } |
//     openssl dgst -sha256 -r | cut -c1-16      # 7fd7874a31d18aa8 and 7260d872ea5f8184
//   echo "ibase=16; 7FD7874A31D18AA8 % F4240" | bc    # 784680
//   echo "ibase=16; 7260D872EA5F8184 % F4240" | bc    # 6660
// Both builds run this: CNG on Windows and OpenSSL on the host must give the same code.
TEST(DeviceKeyTest, VerificationCodeOfKnownKeys) {
  EXPECT_EQ(VerificationCode(Ascending(), Descending()), L"784 680");
  EXPECT_EQ(VerificationCode(Ascending(), AbWith(0xAE)), L"006 660") << "leading zeros kept";
}

TEST(DeviceKeyTest, VerificationCodeIgnoresKeyOrder) {
  const DeviceKey pairs[][2] = {{Ascending(), Descending()},
                                {AbWith(0xAE), Ascending()},
                                {AbWith(1), AbWith(2)},
                                {Ascending(), Ascending()}};
  for (const auto& pair : pairs) {
    const std::wstring code = VerificationCode(pair[0], pair[1]);
    EXPECT_EQ(code, VerificationCode(pair[1], pair[0]));
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code[3], L' ');
  }
}

TEST(DeviceKeyTest, VerificationCodeChangesWithEveryBitOfEitherKey) {
  const DeviceKey a = Ascending(), b = Descending();
  const std::wstring code = VerificationCode(a, b);
  int unchanged = 0;
  for (std::size_t bit = 0; bit < 256; ++bit) {
    DeviceKey flipped = a;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    unchanged += VerificationCode(flipped, b) == code;
    flipped = b;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    unchanged += VerificationCode(a, flipped) == code;
  }
  // A six-digit code repeats by chance once in a million tries; these 512 flips, fixed by the
  // keys above, were checked to change it every time.
  EXPECT_EQ(unchanged, 0);
}

}  // namespace
}  // namespace Quillbay::Components
