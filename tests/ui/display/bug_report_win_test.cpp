// The About window's Bug Report under Wine: with the system's Simple MAPI unavailable the
// warning box names MAPI error 26 and no report folder is left; with Wine's own mapi32.dll the
// e-mail call succeeds, the log line counts the attachments, mapi32.dll stays loaded, and the
// report folder stays for the e-mail program until the next report. The warning box is saved
// under the build folder's screenshots/. The first case must run first: once loaded, mapi32.dll
// is never unloaded.
#include <windows.h>

#include "ui/bug_report/bug_report_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "network/log/log.h"
#include "resources/resource_ids.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/wait_until.h"
#include "tests/ui/display/dialog_test_support_win.h"
#include "ui/about/about_dialog_win.h"
#include "ui/bug_report/bug_report.h"

namespace Quillbay::UI {
namespace {

constexpr wchar_t kOverridesKey[] = L"Software\\Wine\\DllOverrides";

std::set<std::filesystem::path> ReportFolders() {
  std::set<std::filesystem::path> found;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (entry.path().filename().wstring().rfind(L"QuillbayClipboard-Report-", 0) == 0) {
      found.insert(entry.path());
    }
  }
  return found;
}

// Wine's loader reads its DLL overrides at each load: "mapi32" set to nothing disables the
// system's mapi32.dll, as on a Windows without a Simple MAPI client. Removed again at the end.
class MapiDisabled {
 public:
  MapiDisabled() {
    ok = RegSetKeyValueW(HKEY_CURRENT_USER, kOverridesKey, L"mapi32", REG_SZ, L"",
                         sizeof(wchar_t)) == ERROR_SUCCESS;
  }
  ~MapiDisabled() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kOverridesKey, L"mapi32"); }
  bool ok = false;
};

// What a watcher thread saw of the warning box before it closed it.
struct WarningBox {
  std::wstring caption;
  std::wstring text;
  bool saved = false;
};

// Clicks Bug Report in an About window of this thread; the report runs on a thread of its own,
// and a warning box, if one comes, runs its own loop on this one once the report ended. A
// second thread finds the box, saves it, reads it and closes it.
std::optional<WarningBox> ClickBugReport(const wchar_t* screenshot) {
  AboutDialog about(
      nullptr, nullptr,
      [](HWND owner) { return BugReport::Run(owner, L"2.6", L"support@quillbay.example"); },
      nullptr, L"", L"2.6");
  EXPECT_TRUE(about.Show());
  const HWND window = about.Window();
  std::optional<WarningBox> seen;
  std::atomic<bool> clickReturned{false};
  std::thread watcher([&] {
    HWND box = nullptr;
    const bool shown = Testing::WaitUntil(
        [&] {
          box = FindWindowW(L"#32770", L"Bug Report");
          return (box != nullptr && IsWindowVisible(box)) || clickReturned;
        },
        std::chrono::seconds(60));
    if (!shown || box == nullptr) return;
    WarningBox found;
    wchar_t text[1024] = {};
    GetWindowTextW(box, text, 1024);
    found.caption = text;
    GetDlgItemTextW(box, 0xFFFF, text, 1024);  // The message box's text control.
    found.text = text;
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    found.saved = Testing::SaveShot(Testing::CaptureClientArea(box), screenshot);
    seen = found;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  });
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_BUG_REPORT, BM_CLICK, 0, 0);
  EXPECT_TRUE(Testing::PumpThrough([&](const MSG& m) { return about.PreTranslateMessage(m); },
                                   [&] { return IsWindowEnabled(window) != FALSE; }, 60'000))
      << "the report ended";
  clickReturned = true;
  watcher.join();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT)));
  return seen;
}

TEST(BugReportWineTest, WithoutSimpleMapiTheWarningNamesError26) {
  const MapiDisabled disabled;
  ASSERT_TRUE(disabled.ok);
  const std::set<std::filesystem::path> before = ReportFolders();
  Network::Testing::CapturedLog log;
  Network::Log("App", "a line to attach");
  const std::optional<WarningBox> box = ClickBugReport(L"bug-report-mapi-error.png");
  const std::string lines = log.Text();
  ASSERT_TRUE(box.has_value()) << "no warning box";
  EXPECT_EQ(box->caption, L"Bug Report");
  EXPECT_EQ(box->text,
            L"Could not open the email draft with all log attachments (MAPI error 26).\r\n\r\n"
            L"Please configure a desktop email app that supports Simple MAPI, then try again. You "
            L"can also email the logs from %LOCALAPPDATA%\\QuillbayClipboard\\Logs to "
            L"support@quillbay.example.");
  EXPECT_TRUE(box->saved);
  EXPECT_NE(lines.find("[App][ERROR] bug report compose returned mapiResult=26 attachments=1"),
            std::string::npos)
      << lines;
  EXPECT_EQ(ReportFolders(), before) << "no e-mail program holds it: no report folder is left";
}

TEST(BugReportWineTest, WithWinesSimpleMapiTheDraftOpensWithTheLogsAttached) {
  const std::set<std::filesystem::path> before = ReportFolders();
  Network::Testing::CapturedLog log;
  Network::Log("App", "a line to attach");
  const std::optional<WarningBox> box = ClickBugReport(L"bug-report-unexpected-box.png");
  const std::string lines = log.Text();
  EXPECT_FALSE(box.has_value()) << "no warning box: " << (box ? box->text.size() : 0);
  EXPECT_NE(lines.find("[App][INFO] bug report compose returned mapiResult=0 attachments=1"),
            std::string::npos)
      << lines;
  EXPECT_NE(GetModuleHandleW(L"mapi32.dll"), nullptr)
      << "mapi32.dll stays loaded: an e-mail program may still run code of its own in it";
  std::set<std::filesystem::path> after = ReportFolders();
  for (const std::filesystem::path& folder : before) after.erase(folder);
  EXPECT_EQ(after.size(), 1u) << "the draft's copies stay for the e-mail program";
  BugReport::RemoveReportFolders();
  EXPECT_TRUE(ReportFolders().empty()) << "until the next report or start";
}

}  // namespace
}  // namespace Quillbay::UI
