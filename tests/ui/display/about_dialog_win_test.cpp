// The About window on a virtual display: its texts with and without a website, its glyph and
// buttons checked pixel by pixel against the colours they are drawn with, where it first
// appears, the keyboard, the status line of a check for updates that cannot run, and the bug
// report on a thread of its own while the window waits disabled. Each look is saved under the
// build folder's screenshots/.
#include <windows.h>

#include "ui/about/about_dialog_win.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/network/support/captured_log.h"
#include "tests/ui/display/dialog_test_support_win.h"

namespace Quillbay::UI {
namespace {

using Testing::ControlRect;
using Testing::ControlText;
using Testing::CountColour;
using Testing::DrawnClientArea;
using Testing::PumpThrough;
using Testing::SaveShot;
using Testing::Screenshot;

constexpr wchar_t kWebsite[] = L"https://quillbay.example/clipboard/";

// Colours the window is specified with, written out here rather than taken from the code.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kPrimaryFill = 0xF5F5F5;
constexpr std::uint32_t kSecondaryFill = 0x161616;
constexpr std::uint32_t kDarkOutline = 0x3A3A3A;
constexpr std::uint32_t kDisabledText = 0x7D7D7D;
constexpr std::uint32_t kGlyphLine = 0xF0F0F0;
constexpr std::uint32_t kTitleText = 0xFFFFFF;
constexpr std::uint32_t kOtherText = 0xAAAAAA;

// The owner's side of the dialog: what each button's action saw. The bug report's action runs
// on a thread of its own.
struct Owner {
  std::vector<std::pair<HWND, std::wstring>> opened;
  std::vector<HWND> checks, feedbacks;
  bool openResult = true;
  std::wstring checkStatus;  // What a check for updates says.
  std::mutex mutex;          // Guards reports.
  std::vector<HWND> reports;
  std::function<std::optional<std::wstring>(HWND)> duringReport;  // Set before a click.

  std::vector<HWND> Reports() {
    std::lock_guard lock(mutex);
    return reports;
  }

  AboutDialog Make(const std::wstring& website, bool withActions = true) {
    AboutDialog::CheckAction check;
    AboutDialog::ReportAction report;
    AboutDialog::Action feedback;
    if (withActions) {
      check = [this](HWND owner) {
        checks.push_back(owner);
        return checkStatus;
      };
      report = [this](HWND owner) -> std::optional<std::wstring> {
        {
          std::lock_guard lock(mutex);
          reports.push_back(owner);
        }
        return duringReport ? duringReport(owner) : std::nullopt;
      };
      feedback = [this](HWND owner) { feedbacks.push_back(owner); };
    }
    return AboutDialog(
        [this](HWND owner, const std::wstring& url) {
          opened.emplace_back(owner, url);
          return openResult;
        },
        check, report, feedback, website, L"2.6");
  }
};

// Shows the dialog and waits until it is visible and painted.
HWND ShowAndWait(AboutDialog& dialog) {
  EXPECT_TRUE(dialog.Show());
  HWND window = dialog.Window();
  EXPECT_TRUE(Testing::PumpUntil([&] { return window != nullptr && IsWindowVisible(window); }));
  return window;
}

bool Pump(AboutDialog& dialog, const std::function<bool()>& condition) {
  return PumpThrough([&](const MSG& m) { return dialog.PreTranslateMessage(m); }, condition);
}

// A point inside a button, clear of its centred text and its rounded corners.
POINT FillPoint(const RECT& button) { return {button.left + 6, (button.top + button.bottom) / 2}; }

void ExpectButton(const Screenshot& shot, HWND window, int id, std::uint32_t fill,
                  std::uint32_t outline, const char* what) {
  SCOPED_TRACE(what);
  const RECT button = ControlRect(window, id);
  const POINT inside = FillPoint(button);
  EXPECT_EQ(shot.At(inside.x, inside.y), fill) << std::hex << "fill";
  EXPECT_EQ(shot.At(button.left, inside.y), outline) << std::hex << "outline, left edge";
}

TEST(AboutDialogTest, WithoutAWebsiteItSaysSoAndCannotOpenOne) {
  Owner owner;
  AboutDialog dialog = owner.Make(L"");
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"About \u2014 Quillbay Clipboard");
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_PRODUCT), L"Quillbay Clipboard");
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_VERSION), L"Version 2.6");
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_TAGLINE), L"Your clipboard. Across computers.");
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_WEBSITE), L"Website not configured");
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_CREDIT),
            L"Software updates powered by WinSparkle 0.9.4");
  EXPECT_FALSE(ControlText(window, QUILLBAY_ABOUT_COPYRIGHT).empty());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, QUILLBAY_ABOUT_OPEN_WEBSITE)));
  for (const int id :
       {QUILLBAY_ABOUT_CHECK_UPDATE, QUILLBAY_ABOUT_BUG_REPORT, QUILLBAY_ABOUT_FEEDBACK}) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id))) << id;
  }

  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"about-no-website.png"));
  ExpectButton(shot, window, QUILLBAY_ABOUT_CHECK_UPDATE, kPrimaryFill, kPrimaryFill,
               "Check Update is the light primary button");
  ExpectButton(shot, window, QUILLBAY_ABOUT_BUG_REPORT, kSecondaryFill, kDarkOutline,
               "Bug Report is dark");
  ExpectButton(shot, window, QUILLBAY_ABOUT_OPEN_WEBSITE, kSecondaryFill, kDarkOutline,
               "a disabled Open WebSite is dark");
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_ABOUT_OPEN_WEBSITE), kDisabledText), 0)
      << "a disabled button's text is grey";
  EXPECT_EQ(CountColour(shot, ControlRect(window, QUILLBAY_ABOUT_BUG_REPORT), kDisabledText), 0);
  const RECT glyph = ControlRect(window, QUILLBAY_ABOUT_GLYPH);
  EXPECT_GT(CountColour(shot, glyph, kGlyphLine), 40) << "the clipboard glyph is drawn";
  EXPECT_EQ(shot.At(glyph.left + 1, glyph.top + 1), kBlack) << "on black";
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_ABOUT_PRODUCT), kTitleText), 10);
  EXPECT_GT(CountColour(shot, ControlRect(window, QUILLBAY_ABOUT_WEBSITE), kOtherText), 10);
  EXPECT_EQ(shot.At(shot.width - 3, shot.height - 3), kBlack) << "the dialog is black";

  SendDlgItemMessageW(window, QUILLBAY_ABOUT_OPEN_WEBSITE, BM_CLICK, 0, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(QUILLBAY_ABOUT_OPEN_WEBSITE, BN_CLICKED), 0);
  EXPECT_TRUE(owner.opened.empty()) << "no website, nothing opened";
}

TEST(AboutDialogTest, OpensTheConfiguredWebsiteAndLogsABrowserThatDoesNotStart) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_WEBSITE), kWebsite);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, QUILLBAY_ABOUT_OPEN_WEBSITE)));
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"about.png"));
  ExpectButton(shot, window, QUILLBAY_ABOUT_OPEN_WEBSITE, kSecondaryFill, kDarkOutline,
               "Open WebSite is dark");
  EXPECT_EQ(CountColour(shot, ControlRect(window, QUILLBAY_ABOUT_OPEN_WEBSITE), kDisabledText), 0);

  SendDlgItemMessageW(window, QUILLBAY_ABOUT_OPEN_WEBSITE, BM_CLICK, 0, 0);
  ASSERT_EQ(owner.opened.size(), 1u);
  EXPECT_EQ(owner.opened[0].first, window);
  EXPECT_EQ(owner.opened[0].second, kWebsite);

  owner.openResult = false;
  Network::Testing::CapturedLog log;
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_OPEN_WEBSITE, BM_CLICK, 0, 0);
  const std::string lines = log.Text();
  EXPECT_NE(
      lines.find("[App][INFO] could not open the website; check the default browser settings"),
      std::string::npos)
      << lines;
}

TEST(AboutDialogTest, EachButtonCallsItsActionWithTheAboutWindow) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_CHECK_UPDATE, BM_CLICK, 0, 0);
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_BUG_REPORT, BM_CLICK, 0, 0);
  ASSERT_TRUE(Pump(dialog, [&] { return IsWindowEnabled(window) != FALSE; })) << "the report ended";
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_FEEDBACK, BM_CLICK, 0, 0);
  EXPECT_EQ(owner.checks, std::vector<HWND>{window});
  EXPECT_EQ(owner.Reports(), std::vector<HWND>{window});
  EXPECT_EQ(owner.feedbacks, std::vector<HWND>{window});
}

// A build without an update host, or without the update framework's DLL: Check Update says why
// in the status line instead of doing nothing on screen; a check that runs clears it.
TEST(AboutDialogTest, ACheckForUpdatesThatCannotRunSaysWhyInTheStatusLine) {
  Owner owner;
  AboutDialog dialog = owner.Make(L"");
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_STATUS), L"") << "nothing to say at first";
  owner.checkStatus = L"A valid HTTPS update URL has not been configured.";
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_CHECK_UPDATE, BM_CLICK, 0, 0);
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_STATUS),
            L"A valid HTTPS update URL has not been configured.");
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"about-check-update-unavailable.png"));
  const RECT status = ControlRect(window, QUILLBAY_ABOUT_STATUS);
  EXPECT_GT(CountColour(shot, status, kOtherText), 10) << "in the dialog's grey, on black";
  const RECT copyright = ControlRect(window, QUILLBAY_ABOUT_COPYRIGHT);
  EXPECT_LE(status.bottom, ControlRect(window, QUILLBAY_ABOUT_CREDIT).top);
  EXPECT_LT(status.bottom, copyright.top);
  EXPECT_GE(status.top, ControlRect(window, QUILLBAY_ABOUT_FEEDBACK).bottom);

  owner.checkStatus.clear();
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_CHECK_UPDATE, BM_CLICK, 0, 0);
  EXPECT_EQ(ControlText(window, QUILLBAY_ABOUT_STATUS), L"");
}

TEST(AboutDialogTest, ButtonsWithoutAnActionAreDisabled) {
  Owner owner;
  AboutDialog dialog = owner.Make(L"", false);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  for (const int id : {QUILLBAY_ABOUT_OPEN_WEBSITE, QUILLBAY_ABOUT_CHECK_UPDATE,
                       QUILLBAY_ABOUT_BUG_REPORT, QUILLBAY_ABOUT_FEEDBACK}) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id))) << id;
  }
  const Screenshot shot = DrawnClientArea(window);
  ASSERT_TRUE(SaveShot(shot, L"about-no-actions.png"));
  ExpectButton(shot, window, QUILLBAY_ABOUT_CHECK_UPDATE, kSecondaryFill, kDarkOutline,
               "a disabled primary button is dark with the dark outline");
}

TEST(AboutDialogTest, EnterOnAFocusedButtonThatIsDisabledDoesNothing) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  // A disabled window cannot take the focus: it is disabled once it has it (Wine then takes
  // the focus from it, where Windows leaves it).
  SetForegroundWindow(window);
  const HWND check = GetDlgItem(window, QUILLBAY_ABOUT_CHECK_UPDATE);
  SetFocus(check);
  ASSERT_TRUE(Pump(dialog, [&] { return GetFocus() == check; }));
  EnableWindow(check, FALSE);
  ASSERT_TRUE(Testing::PressKeyThrough(
      VK_RETURN, [&](const MSG& m) { return dialog.PreTranslateMessage(m); }));
  EXPECT_TRUE(owner.checks.empty()) << "Enter on a disabled focused button does nothing";
}

TEST(AboutDialogTest, KeyboardClicksTheFocusedButtonAndEscapeHides) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  const HWND feedback = GetDlgItem(window, QUILLBAY_ABOUT_FEEDBACK);
  SetFocus(feedback);
  ASSERT_TRUE(Pump(dialog, [&] { return GetFocus() == feedback; }));
  ASSERT_TRUE(Testing::PressKey(VK_RETURN));
  EXPECT_TRUE(Pump(dialog, [&] { return !owner.feedbacks.empty(); })) << "Enter clicks Feedback";
  EXPECT_TRUE(owner.checks.empty()) << "and not the default button";

  ASSERT_TRUE(Testing::PressKey(VK_ESCAPE));
  EXPECT_TRUE(Pump(dialog, [&] { return !IsWindowVisible(window); })) << "Escape hides";
  EXPECT_TRUE(IsWindow(window)) << "hidden, not destroyed";
}

TEST(AboutDialogTest, FirstShowCentresOnTheCursorsMonitorAndLaterShowsKeepThePlace) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  SetCursorPos(100, 100);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({100, 100}, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT frame{};
  GetWindowRect(window, &frame);
  const RECT& work = monitor.rcWork;
  EXPECT_EQ(frame.left, work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2);
  EXPECT_EQ(frame.top, work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2);

  SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(dialog.Show()) << "visible";
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Pump(dialog, [&] { return !IsWindowVisible(window); })) << "the close box hides";
  EXPECT_TRUE(dialog.Show()) << "hidden";
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 40);
  EXPECT_EQ(frame.top, 30);
  EXPECT_EQ(dialog.Window(), window) << "the same window";
}

// The e-mail program's draft may stay open for as long as the user likes: the report runs on a
// thread of its own, a COM single-threaded apartment, while this thread's loop runs on (the
// clipboard, the menu and the transfer window with it) and the About window waits disabled; a
// second click meanwhile starts nothing.
TEST(AboutDialogTest, ABugReportRunsOnAnApartmentThreadOfItsOwnWhileTheWindowWaits) {
  Owner owner;
  AboutDialog dialog = owner.Make(kWebsite);
  HWND window = ShowAndWait(dialog);
  ASSERT_NE(window, nullptr);
  const DWORD uiThread = GetCurrentThreadId();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<DWORD> reportThread{0};
  std::atomic<int> apartment{-1};
  owner.duringReport = [&](HWND) -> std::optional<std::wstring> {
    reportThread = GetCurrentThreadId();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (SUCCEEDED(CoGetApartmentType(&type, &qualifier))) apartment = type;
    started = true;
    // Bounded: on the UI thread (the fault this guards) it would hold the click until then.
    released.wait_for(std::chrono::seconds(20));
    return std::nullopt;
  };
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_BUG_REPORT, BM_CLICK, 0, 0);
  ASSERT_TRUE(Pump(dialog, [&] { return started.load(); }));
  EXPECT_NE(reportThread.load(), uiThread) << "the report runs on a thread of its own";
  EXPECT_EQ(apartment.load(), APTTYPE_STA) << "in a single-threaded apartment";
  EXPECT_FALSE(IsWindowEnabled(window)) << "the About window waits, disabled";

  // This thread's loop goes on: a timer of its own fires while the draft is open.
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  bool ticked = false;
  EXPECT_TRUE(Testing::PumpThrough(
      [&](const MSG& m) {
        if (m.message == WM_TIMER && m.wParam == timer) ticked = true;
        return dialog.PreTranslateMessage(m);
      },
      [&] { return ticked; }));
  KillTimer(nullptr, timer);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(QUILLBAY_ABOUT_BUG_REPORT, BN_CLICKED), 0);

  release.set_value();
  ASSERT_TRUE(Pump(dialog, [&] { return IsWindowEnabled(window) != FALSE; })) << "back after it";
  EXPECT_EQ(owner.Reports().size(), 1u) << "the click meanwhile started nothing";
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT)));

  owner.duringReport = [](HWND) -> std::optional<std::wstring> {
    throw std::runtime_error("report failed");
  };
  Network::Testing::CapturedLog log;
  SendDlgItemMessageW(window, QUILLBAY_ABOUT_BUG_REPORT, BM_CLICK, 0, 0);
  ASSERT_TRUE(Pump(dialog, [&] { return owner.Reports().size() == 2 && IsWindowEnabled(window); }));
  const std::string lines = log.Text();
  EXPECT_NE(lines.find("[App][ERROR] bug report action failed"), std::string::npos) << lines;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT)));
}

}  // namespace
}  // namespace Quillbay::UI
