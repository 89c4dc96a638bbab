#pragma once
// The update framework's entry points, bound at run time from WinSparkle.dll in the program's
// own folder. A missing or broken DLL, or one without an entry point, turns update checks off
// with a log line that says why; the program runs on without them.

#include <optional>

#include "ui/updates/update_manager.h"

namespace Quillbay::UI {

inline constexpr wchar_t kUpdateFrameworkDll[] = L"WinSparkle.dll";

// Loads `dllName` from the program's folder only (never the current folder or PATH) and binds
// the eight entry points. Nothing, with the log line, when it cannot. The DLL stays loaded for
// the life of the process: the framework runs threads of its own.
std::optional<UpdateFrameworkApi> LoadUpdateFrameworkApi(
    const wchar_t* dllName = kUpdateFrameworkDll);

}  // namespace Quillbay::UI
