// The stored form as other Windows tools see it: a REG_SZ value in the user's hive.
#include <gtest/gtest.h>
#include <windows.h>

#include "components/local_device_id.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

class LocalDeviceIdRegistryTest : public testing::Test {
 protected:
  LocalDeviceIdRegistryTest() : key(kPath, folder.Path()) {}
  ~LocalDeviceIdRegistryTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, kPath); }

  static constexpr wchar_t kPath[] = L"Software\\Quillbay\\Tests\\LocalDeviceIdRegistry";
  Testing::TempFolder folder;
  UserRegistryKey key;
};

TEST_F(LocalDeviceIdRegistryTest, StoredAsRegSzOfThirtyTwoCharacters) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
  const std::string id = LoadOrCreateLocalDeviceId(key, [](std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) d[i] = 0xA0;
    return true;
  });
  EXPECT_EQ(id, "quillbay-clipboard-a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0");

  wchar_t buffer[80] = {};
  DWORD type = 0, bytes = sizeof buffer;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kPath, L"DeviceIdentifier", RRF_RT_ANY, &type, buffer,
                         &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, 66u) << "32 characters and the terminator";
  EXPECT_STREQ(buffer, L"a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0");
}

TEST_F(LocalDeviceIdRegistryTest, ValueOfAnotherTypeIsReplaced) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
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
