#pragma once
// The About window's "Bug Report" action: the e-mail of bug_report.h with the log files and the
// system's Simple MAPI. Blocks while the draft is open: run it on a thread of its own, a COM
// single-threaded apartment.
#include <windows.h>

#include <optional>
#include <string>

namespace Quillbay::UI::BugReport {

// Composes the report to `recipient` (none when empty); the warning for the user when it failed
// ("Bug Report" boxes show it), nothing when the draft opened.
std::optional<std::wstring> Run(HWND owner, const std::wstring& version,
                                const std::wstring& recipient);

}  // namespace Quillbay::UI::BugReport
