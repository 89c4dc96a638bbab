#pragma once
// Start at Login: the program's value under the current user's Windows Run key, and the
// record that the user's choice (or the first-run default) was made. Every query reads the
// registry afresh; results are Win32 error codes (0 success).

#include <cstdint>
#include <string>

namespace Quillbay::UI {

inline constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kApplicationKeyPath[] = L"Software\\Quillbay\\Quillbay Clipboard";
inline constexpr wchar_t kRunValueName[] = L"QuillbayClipboard";
inline constexpr wchar_t kStartupConfiguredName[] = L"StartupConfigured";

class StartupRegistration {
 public:
  // Both paths lie under HKEY_CURRENT_USER; tests give keys of their own.
  StartupRegistration(std::wstring runKeyPath = kRunKeyPath,
                      std::wstring appKeyPath = kApplicationKeyPath);

  // The first-run default: turns Start at Login on unless "StartupConfigured" is set. A read
  // error other than absence is returned with nothing written.
  std::uint32_t Initialize(const std::wstring& executablePath) const;

  // `enabled` is false unless the Run value exists and is not empty. A missing key or value
  // reads as off with 0.
  std::uint32_t IsEnabled(bool& enabled) const;

  // Writes or removes the Run value. An invalid path is refused (87, 206) before anything is
  // written. Turning it off records "StartupConfigured" before the removal; turning it on
  // records it only after the value was written.
  std::uint32_t SetEnabled(bool enable, const std::wstring& executablePath) const;

 private:
  std::wstring runKeyPath;
  std::wstring appKeyPath;
};

}  // namespace Quillbay::UI
