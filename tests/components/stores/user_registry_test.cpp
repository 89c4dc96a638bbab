// Typed registry values, the same on the real registry (Windows, under Wine) and on the host
// build's value file.
#include "components/stores/user_registry.h"

#include <gtest/gtest.h>

#include "tests/components/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

class UserRegistryTest : public testing::Test {
 protected:
  ~UserRegistryTest() override { key.RemoveForTesting(); }

  Testing::TempFolder folder;
  UserRegistryKey key{Testing::UniqueTestName(L"Software\\Quillbay\\Tests\\UserRegistry-"),
                      folder.Path()};
};

TEST_F(UserRegistryTest, TypedValuesAreReadBackAsTheyWereWritten) {
  const struct {
    RegistryValue value;
    const char* why;
  } kCases[] = {
      {MakeRegistryDword(0x01020304), "a REG_DWORD, little-endian"},
      {MakeRegistryQword(0x0102030405060708), "a REG_QWORD, little-endian"},
      {MakeRegistryString(L"2024-05-01"), "a string with its terminator"},
      {MakeRegistryString(L""), "an empty string"},
      {RegistryValue{3, {0, 0xFF, 0x10}}, "REG_BINARY"},
      {RegistryValue{kRegistryDword, {1, 2, 3, 4, 5, 6, 7, 8}}, "a REG_DWORD of eight bytes"},
      {RegistryValue{kRegistryString, {'a', 0, 0, 0, 'b', 0, 0, 0}}, "a string with a NUL inside"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(key.WriteValue(L"Value", c.value, true).Succeeded());
    RegistryValue read;
    const std::uint32_t status = key.ReadValue(L"Value", 64, read);
    if (c.value.type == kRegistryDword && c.value.data.size() != 4 && status != 0) {
      continue;  // The system may refuse to read a REG_DWORD of another size; never misreads it.
    }
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(read.type, c.value.type);
    EXPECT_EQ(read.data, c.value.data);
  }
}

TEST_F(UserRegistryTest, StringsAreSharedWithTheStringCalls) {
  ASSERT_TRUE(key.WriteString(L"Text", L"caf\u00e9"));
  RegistryValue read;
  ASSERT_EQ(key.ReadValue(L"Text", 64, read), 0u);
  EXPECT_EQ(read.type, kRegistryString);
  EXPECT_EQ(RegistryUnits(read), std::u16string(u"caf\u00e9") + u'\0');

  ASSERT_TRUE(key.WriteValue(L"Typed", MakeRegistryString(L"day")).Succeeded());
  EXPECT_EQ(key.ReadString(L"Typed", 16), L"day");
  ASSERT_TRUE(key.WriteValue(L"Number", MakeRegistryDword(7)).Succeeded());
  EXPECT_EQ(key.ReadString(L"Number", 16), std::nullopt) << "a REG_DWORD is no string";
}

TEST_F(UserRegistryTest, MissingAndOversizedValuesSayWhy) {
  RegistryValue read;
  const std::uint32_t missingKey = key.ReadValue(L"Value", 8, read);
  EXPECT_TRUE(missingKey == kRegistryNotFound || missingKey == kRegistryPathNotFound) << missingKey;
  ASSERT_TRUE(key.WriteValue(L"Other", MakeRegistryDword(1)).Succeeded());
  EXPECT_EQ(key.ReadValue(L"Value", 8, read), kRegistryNotFound);
  ASSERT_TRUE(key.WriteValue(L"Value", MakeRegistryString(L"longer than eight bytes")).Succeeded());
  EXPECT_EQ(key.ReadValue(L"Value", 8, read), kRegistryMoreData);
}

}  // namespace
}  // namespace Quillbay::Components
