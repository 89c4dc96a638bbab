// Win32: the Run key and the program's key in the current user's registry.
#include <windows.h>

#include <vector>

#include "ui/startup/run_value.h"
#include "ui/startup/startup_registration.h"

namespace Quillbay::UI {
namespace {

// Closes a registry key at the end of a scope.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key != nullptr) RegCloseKey(key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* Out() { return &key; }
  HKEY Get() const { return key; }

 private:
  HKEY key = nullptr;
};

std::uint32_t CreateKey(const std::wstring& path, OpenKey& key) {
  return static_cast<std::uint32_t>(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                                    REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                                    key.Out(), nullptr));
}

std::uint32_t WriteConfigured(HKEY key) {
  const DWORD one = 1;
  return static_cast<std::uint32_t>(RegSetValueExW(
      key, kStartupConfiguredName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one));
}

}  // namespace

StartupRegistration::StartupRegistration(std::wstring runKeyPath, std::wstring appKeyPath)
    : runKeyPath(std::move(runKeyPath)), appKeyPath(std::move(appKeyPath)) {}

std::uint32_t StartupRegistration::Initialize(const std::wstring& executablePath) const {
  DWORD configured = 0;
  DWORD bytes = sizeof configured;
  const auto read = static_cast<std::uint32_t>(
      RegGetValueW(HKEY_CURRENT_USER, appKeyPath.c_str(), kStartupConfiguredName, RRF_RT_REG_DWORD,
                   nullptr, &configured, &bytes));
  switch (DecideFirstRun(read, configured)) {
    case FirstRunAction::kKeep:
      return kErrorSuccess;
    case FirstRunAction::kEnable:
      return SetEnabled(true, executablePath);
    case FirstRunAction::kFail:
      break;
  }
  return read;
}

std::uint32_t StartupRegistration::IsEnabled(bool& enabled) const {
  enabled = false;
  constexpr DWORD kBufferBytes = 65536;
  std::vector<wchar_t> buffer(kBufferBytes / sizeof(wchar_t), L'\0');
  DWORD bytes = kBufferBytes;
  const auto read =
      static_cast<std::uint32_t>(RegGetValueW(HKEY_CURRENT_USER, runKeyPath.c_str(), kRunValueName,
                                              RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes));
  if (IsAbsentError(read)) return kErrorSuccess;
  if (read != kErrorSuccess) return read;
  enabled = RunValueMeansEnabled(std::wstring(buffer.data()));
  return kErrorSuccess;
}

std::uint32_t StartupRegistration::SetEnabled(bool enable,
                                              const std::wstring& executablePath) const {
  RunValueText value;
  if (enable) {
    value = MakeRunValueText(executablePath);
    if (value.error != kErrorSuccess) return value.error;
  }

  OpenKey appKey;
  if (const std::uint32_t error = CreateKey(appKeyPath, appKey); error != kErrorSuccess) {
    return error;
  }
  if (!enable) {
    // Recorded first, so a removal that fails halfway never brings the default back.
    if (const std::uint32_t error = WriteConfigured(appKey.Get()); error != kErrorSuccess) {
      return error;
    }
    OpenKey runKey;
    const auto opened = static_cast<std::uint32_t>(
        RegOpenKeyExW(HKEY_CURRENT_USER, runKeyPath.c_str(), 0, KEY_SET_VALUE, runKey.Out()));
    if (IsAbsentError(opened)) return kErrorSuccess;
    if (opened != kErrorSuccess) return opened;
    const auto deleted = static_cast<std::uint32_t>(RegDeleteValueW(runKey.Get(), kRunValueName));
    return IsAbsentError(deleted) ? kErrorSuccess : deleted;
  }

  OpenKey runKey;
  if (const std::uint32_t error = CreateKey(runKeyPath, runKey); error != kErrorSuccess) {
    return error;
  }
  const auto bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  const auto written = static_cast<std::uint32_t>(
      RegSetValueExW(runKey.Get(), kRunValueName, 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.text.c_str()), bytes));
  if (written != kErrorSuccess) return written;
  return WriteConfigured(appKey.Get());
}

}  // namespace Quillbay::UI
