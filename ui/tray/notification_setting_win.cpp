// Win32: the notification setting in the current user's registry.
#include <windows.h>

#include "ui/tray/notification_setting.h"

namespace Quillbay::UI {

bool ReadShowNotifications(const std::wstring& appKeyPath) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  return RegGetValueW(HKEY_CURRENT_USER, appKeyPath.c_str(), kShowNotificationsName,
                      RRF_RT_REG_DWORD, nullptr, &value, &bytes) == ERROR_SUCCESS &&
         value != 0;
}

bool SaveShowNotifications(const std::wstring& appKeyPath, bool show) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, appKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD value = show ? 1 : 0;
  const LSTATUS status = RegSetValueExW(key, kShowNotificationsName, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace Quillbay::UI
