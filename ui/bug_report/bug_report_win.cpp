// Win32: the warning box of a failed bug report.
#include <windows.h>

#include "ui/bug_report/bug_report_win.h"

#include "ui/bug_report/bug_report.h"

namespace Quillbay::UI::BugReport {

void Run(HWND owner, const std::wstring& version, const std::wstring& recipient) {
  const BugReportResult result =
      Compose(reinterpret_cast<MapiWindow>(owner), version, recipient, nullptr, nullptr);
  if (result.status == 2) {
    MessageBoxW(owner, result.message.c_str(), L"Bug Report", MB_ICONWARNING);
  }
}

}  // namespace Quillbay::UI::BugReport
