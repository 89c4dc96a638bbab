#pragma once
// The About window's "Bug Report" action: the e-mail of bug_report.h, and a warning box owned
// by the About window when it fails.
#include <windows.h>

#include <string>

namespace Quillbay::UI::BugReport {

// Composes the report to `recipient` with the log files and Simple MAPI; when it fails, shows
// the reason in a warning box ("Bug Report") and returns once the box is closed.
void Run(HWND owner, const std::wstring& version, const std::wstring& recipient);

}  // namespace Quillbay::UI::BugReport
