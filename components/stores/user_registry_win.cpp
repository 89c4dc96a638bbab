// Win32: RegGetValueW, RegCreateKeyExW, RegSetValueExW and RegFlushKey below HKEY_CURRENT_USER.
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

std::uint32_t UserRegistryKey::ReadValue(const std::wstring& name, std::size_t maxBytes,
                                         RegistryValue& out) const {
  std::vector<std::uint8_t> buffer(maxBytes);
  DWORD type = 0;
  DWORD bytes = static_cast<DWORD>(maxBytes);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_ANY,
                                      &type, buffer.empty() ? nullptr : buffer.data(), &bytes);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  buffer.resize(bytes);
  out = RegistryValue{type, std::move(buffer)};
  return 0;
}

RegistryWrite UserRegistryKey::WriteValue(const std::wstring& name, const RegistryValue& value,
                                          bool flush) const {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    return {RegistryWrite::Step::kOpen, static_cast<std::uint32_t>(status)};
  }
  RegistryWrite result;
  status = RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(),
                          static_cast<DWORD>(value.data.size()));
  if (status != ERROR_SUCCESS) {
    result = {RegistryWrite::Step::kWrite, static_cast<std::uint32_t>(status)};
  } else if (flush && (status = RegFlushKey(key)) != ERROR_SUCCESS) {
    result = {RegistryWrite::Step::kFlush, static_cast<std::uint32_t>(status)};
  }
  RegCloseKey(key);
  return result;
}

bool UserRegistryKey::RemoveForTesting() const {
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace Quillbay::Components
