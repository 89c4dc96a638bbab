// Win32: GetModuleFileNameW of the running module.
#include <windows.h>

#include <vector>

#include "ui/app/executable_path.h"

namespace Quillbay::UI {

std::wstring GetExecutablePath() {
  constexpr DWORD kCapacity = 32768;
  std::vector<wchar_t> buffer(kCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kCapacity);
  // A result that fills the buffer may have been cut short.
  if (length == 0 || length >= kCapacity) return {};
  return std::wstring(buffer.data(), length);
}

}  // namespace Quillbay::UI
