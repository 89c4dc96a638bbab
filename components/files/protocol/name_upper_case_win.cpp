// Win32: CharUpperBuffW, so that the device-name test matches what Windows itself treats as
// the same name.
#include <windows.h>

#include <climits>

#include "components/files/protocol/name_upper_case.h"

namespace Quillbay::Components::Files {

std::wstring UpperCaseName(std::wstring name) {
  // Names that reach here are at most a few thousand units; a longer text is left as it is
  // rather than upper-cased in part.
  if (!name.empty() && name.size() <= MAXDWORD) {
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  }
  return name;
}

}  // namespace Quillbay::Components::Files
