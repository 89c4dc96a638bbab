#pragma once
// The tray program from start to end: the single-instance guard, the log files and the
// start-up line, DPI awareness, the tray itself, and the tear-down in order.
#include <windows.h>

#include "ui/app/tray_application_win.h"

namespace Quillbay::UI {

// The program's exit code: 0 for a duplicate launch (which only logs), 1 when the guard
// failed, otherwise what TrayApplication::Run returns.
int RunTrayProgram(HINSTANCE instance, TrayOptions options = {});

}  // namespace Quillbay::UI
