// Win32: the owner window as Simple MAPI takes it.
#include <windows.h>

#include "ui/bug_report/bug_report_win.h"

#include "ui/bug_report/bug_report.h"

namespace Quillbay::UI::BugReport {

std::optional<std::wstring> Run(HWND owner, const std::wstring& version,
                                const std::wstring& recipient) {
  BugReportResult result =
      Compose(reinterpret_cast<MapiWindow>(owner), version, recipient, nullptr, nullptr);
  if (result.status == 2) return std::move(result.message);
  return std::nullopt;
}

}  // namespace Quillbay::UI::BugReport
