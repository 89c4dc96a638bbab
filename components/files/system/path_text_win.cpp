// Win32: paths are UTF-16 already; GetFullPathNameW makes them absolute.
#include <windows.h>

#include <vector>

#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path) { return path.native(); }

std::wstring AbsolutePath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  return std::wstring(buffer.data(), length);
}

}  // namespace Quillbay::Components::Files
