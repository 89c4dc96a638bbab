#pragma once
// Windows tests only: whether the program runs under Wine, where some Windows functions are
// missing and tests expect that instead.

#include <windows.h>

namespace Quillbay::Testing {

inline bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace Quillbay::Testing
