// Win32: paths are UTF-16 already; GetFullPathNameW makes them absolute. It is given an absolute
// path in the extended form, as past MAX_PATH it takes no other on a PC without the long-path
// policy, and the prefix is taken off its answer again: callers keep plain paths and put them in
// the extended form at each file call.
#include <windows.h>

#include <vector>

#include "components/files/system/extended_path.h"
#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path) { return path.native(); }

std::wstring AbsolutePath(const std::wstring& path) {
  const std::wstring extended = ExtendedLengthPath(path);
  const DWORD needed = GetFullPathNameW(extended.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetFullPathNameW(extended.c_str(), needed, buffer.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  const std::wstring absolute(buffer.data(), length);
  return extended == path ? absolute : PlainPath(absolute);
}

}  // namespace Quillbay::Components::Files
