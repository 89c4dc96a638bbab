// The stored form as other Windows tools see it: a REG_SZ value in the user's hive.
#include <windows.h>
#include <gtest/gtest.h>

#include "components/stores/local_device_id.h"
#include "tests/components/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

// Each test has a key of its own: ctest runs tests in parallel processes.
class LocalDeviceIdRegistryTest : public testing::Test {
 protected:
  LocalDeviceIdRegistryTest()
      : path(Testing::UniqueTestName(L"Software\\Quillbay\\Tests\\LocalDeviceIdRegistry-")),
        key(path, folder.Path()) {}
  ~LocalDeviceIdRegistryTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }

  Testing::TempFolder folder;
  const std::wstring path;
  UserRegistryKey key;
};

TEST_F(LocalDeviceIdRegistryTest, StoredAsRegSzOfThirtyTwoCharacters) {
  const std::string id = LoadOrCreateLocalDeviceId(key, [](std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) d[i] = 0xA0;
    return true;
  });
  EXPECT_EQ(id, "quillbay-clipboard-a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0");

  wchar_t buffer[80] = {};
  DWORD type = 0, bytes = sizeof buffer;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"DeviceIdentifier", RRF_RT_ANY, &type,
                         buffer, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 66u) << "32 characters and the terminator";
  EXPECT_STREQ(buffer, L"a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0");
}

TEST_F(LocalDeviceIdRegistryTest, ValueOfAnotherTypeIsReplaced) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &handle, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 7;
  RegSetValueExW(handle, L"DeviceIdentifier", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  RegCloseKey(handle);

  const std::string id = LoadOrCreateLocalDeviceId(key, [](std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) d[i] = 0x0F;
    return true;
  });
  EXPECT_EQ(id, "quillbay-clipboard-0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f");
  EXPECT_EQ(key.ReadString(L"DeviceIdentifier", 64), L"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f");
}

}  // namespace
}  // namespace Quillbay::Components
