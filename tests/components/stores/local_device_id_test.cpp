#include "components/stores/local_device_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "components/stores/computer_name.h"
#include "tests/components/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

// A registry key of this test alone (a file in a temporary folder on the host build), removed
// afterwards.
class LocalDeviceIdTest : public testing::Test {
 protected:
  LocalDeviceIdTest() : key(TestKeyPath(), folder.Path()) {}
  ~LocalDeviceIdTest() override { key.RemoveForTesting(); }

  static std::wstring TestKeyPath() {
    return Testing::UniqueTestName(L"Software\\Quillbay\\Tests\\LocalDeviceId-");
  }

  // Random bytes 05 15 25 ... f5; counts its calls.
  RandomSource Counting() {
    return [this](std::uint8_t* data, std::size_t size) {
      ++randomCalls;
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0x05 + 0x10 * i);
      return true;
    };
  }

  std::optional<std::wstring> Stored() const { return key.ReadString(kDeviceIdentifierValue, 64); }

  static constexpr char kCountingDigits[] = "05152535455565758595a5b5c5d5e5f5";
  Testing::TempFolder folder;
  UserRegistryKey key;
  int randomCalls = 0;
};

TEST_F(LocalDeviceIdTest, CreatedOnceThenReadOnEveryStart) {
  const std::string id = LoadOrCreateLocalDeviceId(key, Counting());
  EXPECT_EQ(id, std::string("quillbay-clipboard-") + kCountingDigits) << "0x05 shows as 05";
  EXPECT_EQ(Stored(), std::wstring(std::begin(kCountingDigits), std::end(kCountingDigits) - 1))
      << "only the digits are stored";

  const UserRegistryKey sameKey = key;  // As after a restart: a new object on the same key.
  EXPECT_EQ(LoadOrCreateLocalDeviceId(sameKey, Counting()), id);
  EXPECT_EQ(randomCalls, 1) << "a valid stored id is never redrawn";
  EXPECT_EQ(Stored()->size(), 32u);
}

TEST_F(LocalDeviceIdTest, StoredValueIsUsedAsItIs) {
  ASSERT_TRUE(key.WriteString(kDeviceIdentifierValue, L"0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(LoadOrCreateLocalDeviceId(key, Counting()),
            "quillbay-clipboard-0123456789abcdef0123456789abcdef");
  EXPECT_EQ(randomCalls, 0);
  EXPECT_EQ(Stored(), L"0123456789abcdef0123456789abcdef");
}

TEST_F(LocalDeviceIdTest, MalformedStoredValuesAreReplaced) {
  const std::wstring good = L"0123456789abcdef0123456789abcdef";
  struct Case {
    std::wstring stored;
    const char* why;
  };
  const Case cases[] = {
      {L"0123456789ABCDEF0123456789abcdef", "uppercase letters"},
      {good.substr(1), "31 characters"},
      {good + L"0", "33 characters"},
      {L"g" + good.substr(1), "letter beyond f"},
      {L"quillbay-clipboard-" + good, "with the prefix"},
      {std::wstring(65, L'a'), "longer than the read buffer"},
      {L"", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(key.WriteString(kDeviceIdentifierValue, c.stored));
    EXPECT_EQ(LoadOrCreateLocalDeviceId(key, Counting()),
              std::string("quillbay-clipboard-") + kCountingDigits);
    EXPECT_EQ(Stored(), std::wstring(std::begin(kCountingDigits), std::end(kCountingDigits) - 1));
  }
}

TEST_F(LocalDeviceIdTest, FailuresGiveAnEmptyId) {
  const RandomSource failing = [](std::uint8_t*, std::size_t) { return false; };
  EXPECT_EQ(LoadOrCreateLocalDeviceId(key, failing), "");
  EXPECT_FALSE(Stored()) << "nothing is stored without random bytes";

  // A key that cannot be created: a name part beyond the registry's 255 characters, and on
  // the host build a file where the value file's folder should be.
  std::ofstream(folder / "not-a-folder") << "x";
  const UserRegistryKey unwritable(L"Software\\Quillbay\\Tests\\" + std::wstring(300, L'x'),
                                   folder / "not-a-folder");
  EXPECT_EQ(LoadOrCreateLocalDeviceId(unwritable, Counting()), "");
  EXPECT_EQ(randomCalls, 1) << "the bytes were drawn, the write failed";
}

TEST(LocalDeviceNameTest, ComputerNameOrDefault) {
  EXPECT_EQ(DeviceNameOrDefault(std::nullopt), L"Windows PC");
  EXPECT_EQ(DeviceNameOrDefault(L""), L"Windows PC");
  EXPECT_EQ(DeviceNameOrDefault(L"DESK-7"), L"DESK-7");
  const std::optional<std::wstring> name = ReadComputerName();
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(LocalDeviceName(), *name);
}

}  // namespace
}  // namespace Quillbay::Components
