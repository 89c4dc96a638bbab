// Win32: GetComputerNameW, the NetBIOS name (at most 15 characters and the terminator).
#include <windows.h>

#include "components/stores/computer_name.h"

namespace Quillbay::Components {

std::optional<std::wstring> ReadComputerName() {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &size)) return std::nullopt;
  return std::wstring(buffer, size);
}

}  // namespace Quillbay::Components
