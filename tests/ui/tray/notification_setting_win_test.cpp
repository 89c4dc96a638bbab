#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "ui/tray/notification_setting.h"

namespace Quillbay::UI {
namespace {

class NotificationSettingTest : public testing::Test {
 protected:
  NotificationSettingTest()
      : key(L"Software\\Quillbay\\Tests\\NotificationSetting-" +
            std::to_wstring(GetCurrentProcessId())) {
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  }
  ~NotificationSettingTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

  void WriteRaw(DWORD type, const void* data, DWORD bytes) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, L"ShowClipboardNotifications", 0, type, static_cast<const BYTE*>(data),
                   bytes);
    RegCloseKey(handle);
  }

  const std::wstring key;
};

TEST_F(NotificationSettingTest, MissingZeroAndOtherTypesReadAsOff) {
  EXPECT_FALSE(ReadShowNotifications(key)) << "no key";
  const DWORD zero = 0, seven = 7;
  WriteRaw(REG_DWORD, &zero, sizeof zero);
  EXPECT_FALSE(ReadShowNotifications(key));
  WriteRaw(REG_DWORD, &seven, sizeof seven);
  EXPECT_TRUE(ReadShowNotifications(key)) << "any value but 0 is on";
  WriteRaw(REG_SZ, L"1", 4);
  EXPECT_FALSE(ReadShowNotifications(key)) << "unreadable as a DWORD";
}

TEST_F(NotificationSettingTest, SavedChoiceIsReadBack) {
  ASSERT_TRUE(SaveShowNotifications(key, true));
  EXPECT_TRUE(ReadShowNotifications(key));
  ASSERT_TRUE(SaveShowNotifications(key, false));
  EXPECT_FALSE(ReadShowNotifications(key));
  DWORD value = 9, bytes = sizeof value, type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ShowClipboardNotifications", RRF_RT_ANY,
                         &type, &value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 0u);
}

}  // namespace
}  // namespace Quillbay::UI
