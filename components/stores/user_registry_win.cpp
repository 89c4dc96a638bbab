// Win32: RegGetValueW, RegCreateKeyExW and RegSetValueExW below HKEY_CURRENT_USER.
#include <windows.h>

#include <vector>

#include "components/stores/user_registry.h"

namespace Quillbay::Components {

std::optional<std::wstring> UserRegistryKey::ReadString(const std::wstring& name,
                                                        std::size_t maxUnits) const {
  std::vector<wchar_t> buffer(maxUnits + 1, L'\0');  // Room for the terminator.
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                   buffer.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer.data());
}

bool UserRegistryKey::WriteString(const std::wstring& name, const std::wstring& value) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool UserRegistryKey::RemoveForTesting() const {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace Quillbay::Components
