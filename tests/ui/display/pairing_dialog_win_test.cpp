// The pairing window on a real (virtual) display: its look in both variants and after a DPI
// change, checked pixel by pixel against the colours and geometry it is drawn from, and its
// answers to the keyboard, the close box, WM_QUIT and a destruction from outside. Each test
// saves what the screen showed under the build folder's screenshots/.
#include <windows.h>

#include "ui/pairing/pairing_dialog_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ui/display/screen_capture_win.h"
#include "tests/ui/display/test_input_win.h"
#include "ui/pairing/pairing_confirmation_win.h"

namespace Quillbay::UI {
namespace {

using Testing::CaptureClientArea;
using Testing::Press;
using Testing::PumpUntil;
using Testing::Screenshot;

constexpr wchar_t kClass[] = L"QuillbayClipboardPairingDialog";

// Colours the window is specified with, written out here rather than taken from the code.
constexpr std::uint32_t kBackground = 0x15110F;
constexpr std::uint32_t kPanelFill = 0x221C19;
constexpr std::uint32_t kPanelOutline = 0x524742;
constexpr std::uint32_t kPrimaryText = 0xF9F7F6;

HWND FindDialog() { return FindWindowW(kClass, nullptr); }

int CountDialogs() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM counter) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (wcscmp(name, kClass) == 0) ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// One ShowModal on a thread of its own, as the session layer's pairing thread runs it.
class DialogRun {
 public:
  DialogRun(HWND owner, std::wstring name, std::wstring code, bool identityChanged,
            bool viaConfirmation = false) {
    thread = std::thread([=, this] {
      threadId = GetCurrentThreadId();
      result = viaConfirmation ? ConfirmPairing(owner, name, code, identityChanged, withdrawal)
                               : PairingDialog().ShowModal(owner, name, code, identityChanged);
      MSG message;
      quitReposted = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
      if (quitReposted) quitCode = static_cast<int>(message.wParam);
      finished = true;
    });
  }
  // Ends a loop that a failed test left running. Messages are pumped meanwhile: the dialog's
  // thread may send to this thread's windows while it closes.
  ~DialogRun() {
    if (thread.joinable()) {
      if (!finished) PostThreadMessageW(threadId, WM_QUIT, 0, 0);
      PumpUntil([&] { return finished.load(); });
      thread.join();
    }
  }

  // The window once it is shown and painted.
  HWND WaitForWindow() {
    HWND window = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
      window = FindDialog();
      return window != nullptr && IsWindowVisible(window);
    })) << "no pairing window appeared";
    if (window != nullptr) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return window;
  }

  // The answer, once ShowModal has returned.
  bool Answer() {
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); })) << "the modal loop did not end";
    if (thread.joinable()) thread.join();
    return result;
  }

  // The session layer's side of the question asked through ConfirmPairing.
  void Withdraw() { withdrawal.Withdraw(); }
  DWORD ThreadId() const { return threadId; }
  bool QuitReposted() const { return quitReposted; }
  int QuitCode() const { return quitCode; }

 private:
  Components::PairingWithdrawal withdrawal;  // Before the thread, which reads it.
  std::thread thread;
  std::atomic<DWORD> threadId{0};
  std::atomic<bool> finished{false};
  bool result = false;
  bool quitReposted = false;
  int quitCode = 0;
};

HWND FocusOf(DWORD threadId) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

void SaveShot(const Screenshot& shot, const wchar_t* name) {
  ASSERT_GT(shot.width, 0) << "nothing captured";
  EXPECT_TRUE(Testing::SavePng(shot, Testing::ScreenshotFolder() / name));
}

// The checks of one look at one scale: `s` maps a 96-DPI coordinate to pixels.
void ExpectLook(const Screenshot& shot, int dpi, std::uint32_t accent, std::uint32_t badgeFill) {
  const auto s = [dpi](int dip) { return MulDiv(dip, dpi, 96); };
  ASSERT_EQ(shot.width, s(472));
  ASSERT_EQ(shot.height, s(348));
  struct Point {
    int x, y;
    std::uint32_t colour;
    const char* what;
  };
  const Point points[] = {
      {s(460), s(100), kBackground, "background right of the texts"},
      {s(100), s(300), kBackground, "background left of the buttons"},
      {s(236), s(335), kBackground, "background below the buttons"},
      {0, s(170), accent, "accent bar, left edge"},
      {s(5) - 1, s(340), accent, "accent bar, last column"},
      {s(5), s(170), kBackground, "just right of the accent bar"},
      {s(34), s(182), kPanelFill, "code panel, left margin"},
      {s(436), s(150), kPanelFill, "code panel, right margin"},
      {s(28), s(182), kPanelOutline, "code panel outline, left edge"},
      {s(236), s(230), kBackground, "between code panel and hint"},
      {s(33), s(46), badgeFill, "badge"},
      {s(236), s(284), 0x29221F, "Cancel button"},
      {s(352), s(316), 0xFFCD60, "Allow button"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(shot.At(p.x, p.y), p.colour) << std::hex << "at " << std::dec << p.x << "," << p.y;
  }
  // The code is drawn in the primary text colour inside the panel.
  int codePixels = 0;
  for (int y = s(145); y < s(199); ++y) {
    for (int x = s(42); x < s(430); ++x) codePixels += shot.At(x, y) == kPrimaryText;
  }
  EXPECT_GT(codePixels, 50 * dpi / 96) << "the verification code is not drawn";
}

struct Variant {
  const wchar_t* deviceName;
  bool identityChanged;
  const wchar_t* title;
  const wchar_t* screenshot;
  std::uint32_t accent;
  std::uint32_t badgeFill;
};

// Shows one variant at 96 DPI, checks its title and pixels, and closes it with the close box.
void CheckVariant(const Variant& variant) {
  DialogRun run(nullptr, variant.deviceName, L"482913", variant.identityChanged);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, variant.title);
  const Screenshot shot = CaptureClientArea(window);
  SaveShot(shot, variant.screenshot);
  ExpectLook(shot, 96, variant.accent, variant.badgeFill);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(run.Answer()) << "the close box declines";
}

TEST(PairingDialogTest, FirstPairingLook) {
  CheckVariant(
      {L"Laptop", false, L"Pair - Quillbay Clipboard", L"pairing-first.png", 0xFFCD60, 0x392D12});
}

TEST(PairingDialogTest, SecurityRecheckLook) {
  CheckVariant({L"", true, L"Security check - Quillbay Clipboard", L"pairing-recheck.png", 0x4CC4FF,
                0x182D37});
}

TEST(PairingDialogTest, DpiChangeRescalesWithoutClosing) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  // The message is synthetic, so the frame keeps its real thickness: the suggested rectangle
  // gives the client area the size it has at 192 DPI.
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const RECT frame{20, 20, 20 + 944 + (outer.right - outer.left) - client.right,
                   20 + 696 + (outer.bottom - outer.top) - client.bottom};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&frame));
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);

  RECT allow{};
  GetWindowRect(GetDlgItem(window, 1), &allow);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&allow), 2);
  EXPECT_EQ(allow.left, 688);
  EXPECT_EQ(allow.top, 552);
  EXPECT_EQ(allow.right - allow.left, 208);
  EXPECT_EQ(allow.bottom - allow.top, 88);

  const Screenshot shot = CaptureClientArea(window);
  SaveShot(shot, L"pairing-192dpi.png");
  ExpectLook(shot, 192, 0xFFCD60, 0x392D12);
  EXPECT_TRUE(IsWindow(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(run.Answer());
}

TEST(PairingDialogTest, EscapeDeclines) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return FocusOf(run.ThreadId()) == GetDlgItem(window, 1); }))
      << "Allow has the focus at first";
  Press(VK_ESCAPE);
  EXPECT_FALSE(run.Answer());
}

TEST(PairingDialogTest, EnterOnAllowAccepts) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return FocusOf(run.ThreadId()) == GetDlgItem(window, 1); }));
  Press(VK_RETURN);
  EXPECT_TRUE(run.Answer());
}

// Regression: the dialog manager sent the default id (Allow) for Enter on a focused Cancel.
TEST(PairingDialogTest, TabToCancelThenEnterDeclines) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return FocusOf(run.ThreadId()) == GetDlgItem(window, 1); }));
  Press(VK_TAB);
  ASSERT_TRUE(PumpUntil([&] { return FocusOf(run.ThreadId()) == GetDlgItem(window, 2); }))
      << "Tab moves the focus to Cancel";
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  const Screenshot shot = CaptureClientArea(window);
  SaveShot(shot, L"pairing-cancel-focused.png");
  EXPECT_EQ(shot.At(236, 284), 0x29221Fu) << "Cancel keeps its fill";
  EXPECT_EQ(shot.At(228, 298), 0x897A73u) << "a focused Cancel has the light outline";
  Press(VK_RETURN);
  EXPECT_FALSE(run.Answer());
}

// The button under the mouse lights up, and goes dark again once the mouse has left it.
TEST(PairingDialogTest, TheButtonUnderTheMouseLightsUp) {
  SetCursorPos(0, 0);  // Away from where the window opens, so that nothing is lit at first.
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  Screenshot shot;
  // Allow in `fill`, painted in full: its dark caption drawn on it too.
  const auto allowFillIs = [&](std::uint32_t fill) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    shot = CaptureClientArea(window);
    if (shot.width <= 0 || shot.At(352, 316) != fill) return false;
    int captionPixels = 0;
    for (int y = 280; y < 316; ++y) {
      for (int x = 360; x < 432; ++x) captionPixels += (shot.At(x, y) & 0x808080) == 0;
    }
    return captionPixels > 20;
  };
  RECT allow{};
  GetWindowRect(GetDlgItem(window, 1), &allow);
  SetCursorPos((allow.left + allow.right) / 2, (allow.top + allow.bottom) / 2);
  EXPECT_TRUE(PumpUntil([&] { return allowFillIs(0xFFDA80); })) << "Allow is not lit";
  SaveShot(shot, L"pairing-allow-lit.png");
  EXPECT_EQ(shot.At(344, 298), 0xFFEBB9u) << "a lit Allow has the light outline";
  EXPECT_EQ(shot.At(236, 284), 0x29221Fu) << "Cancel stays dark";
  SetCursorPos(0, 0);
  EXPECT_TRUE(PumpUntil([&] { return allowFillIs(0xFFCD60); })) << "Allow stays lit";
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(run.Answer());
}

TEST(PairingDialogTest, QuitEndsTheWindowDeclinedAndIsPostedAgain) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  ASSERT_NE(run.WaitForWindow(), nullptr);
  PostThreadMessageW(run.ThreadId(), WM_QUIT, 7, 0);
  EXPECT_FALSE(run.Answer());
  EXPECT_TRUE(run.QuitReposted());
  EXPECT_EQ(run.QuitCode(), 7);
  EXPECT_EQ(FindDialog(), nullptr);
}

// Something on the pairing thread destroys the window without going through an answer, as a
// window procedure swapped in for the test does on a message of its own.
constexpr UINT kDestroyFromInside = WM_APP + 0x51;
WNDPROC originalProc = nullptr;

LRESULT CALLBACK DestroyingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDestroyFromInside) {
    DestroyWindow(window);
    return 0;
  }
  return CallWindowProcW(originalProc, window, message, wParam, lParam);
}

// Regression: a window destroyed other than by an answer left its thread waiting for ever,
// holding the process-wide confirmation lock.
TEST(PairingDialogTest, WindowDestroyedWithoutAnAnswerEndsTheLoopDeclined) {
  DialogRun run(nullptr, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  originalProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DestroyingProc)));
  ASSERT_NE(originalProc, nullptr);
  PostMessageW(window, kDestroyFromInside, 0, 0);
  EXPECT_FALSE(run.Answer());
  EXPECT_EQ(FindDialog(), nullptr);
}

TEST(PairingDialogTest, OwnerIsEnabledAgainAfterTheAnswer) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  DialogRun run(owner, L"Laptop", L"482913", false);
  HWND window = run.WaitForWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), owner);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowEnabled(owner); }));
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  EXPECT_TRUE(run.Answer()) << "Allow";
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST(PairingConfirmationTest, GoneTrayWindowDeclinesWithoutAWindow) {
  HWND gone = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  const Components::PairingWithdrawal open;
  EXPECT_FALSE(ConfirmPairing(gone, L"Laptop", L"482913", false, open));
  EXPECT_EQ(FindDialog(), nullptr);
}

// The peer that asked went away while its question was on the screen: the window closes by
// itself, declining, and the tray window is enabled again. A question withdrawn before its
// window could open never shows one.
TEST(PairingConfirmationTest, AWithdrawnQuestionClosesItsWindowAndDeclines) {
  HWND tray = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(tray, nullptr);
  {
    DialogRun run(tray, L"Laptop", L"482913", false, true);
    HWND window = run.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowEnabled(tray); }));
    run.Withdraw();
    EXPECT_FALSE(run.Answer());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindDialog(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(tray));
    SaveShot(Testing::CaptureScreen(), L"pairing-withdrawn.png");
  }
  Components::PairingWithdrawal early;
  early.Withdraw();
  EXPECT_FALSE(ConfirmPairing(tray, L"Desk", L"222222", false, early));
  EXPECT_EQ(FindDialog(), nullptr);
  DestroyWindow(tray);
}

TEST(PairingConfirmationTest, OneWindowAtATime) {
  HWND tray = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(tray, nullptr);
  DialogRun first(tray, L"Laptop", L"111111", false, true);
  DialogRun second(tray, L"Desk", L"222222", false, true);
  int most = 0;
  const auto watch = [&](const std::function<bool()>& condition) {
    return PumpUntil([&] {
      most = std::max(most, CountDialogs());
      return condition();
    });
  };
  HWND one = nullptr;
  ASSERT_TRUE(watch([&] { return (one = FindDialog()) != nullptr && IsWindowVisible(one); }));
  PostMessageW(one, WM_CLOSE, 0, 0);
  HWND two = nullptr;
  ASSERT_TRUE(watch([&] {
    two = FindDialog();
    return two != nullptr && two != one && IsWindowVisible(two);
  })) << "the second request shows its window after the first";
  PostMessageW(two, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
  const bool a = first.Answer();
  const bool b = second.Answer();
  EXPECT_NE(a, b) << "one declined, one allowed";
  EXPECT_EQ(most, 1) << "never two pairing windows at once";
  DestroyWindow(tray);
}

}  // namespace
}  // namespace Quillbay::UI
