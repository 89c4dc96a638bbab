// Drives a running tray program from outside, in its Wine prefix and on its display, for the
// end-to-end tests and scripts/run: one command an invocation, exit 0 when it was done.
//   tray_driver wait-tray              until the tray window and the system tray are there
//   tray_driver command ID             posts the menu command ID to the tray window
//   tray_driver open-menu FILE.png     opens the icon's menu, saves it, closes it unchosen
//   tray_driver shot-tray FILE.png [idle|connected]
//                                      saves the system tray once it shows that icon
//   tray_driver wait-balloon FILE.png  until a balloon shows; saves the screen
//   tray_driver balloon-text TEXT      until a balloon whose text begins with TEXT shows
//   tray_driver tip-text TEXT          points at the icon until its tooltip begins with TEXT
//   tray_driver transfer-window FILE.png TEXT [RRGGBB]
//                                      until the file-transfer window shows with a title that
//                                      begins with TEXT (and the colour RRGGBB, a bar's);
//                                      saves it
//   tray_driver transfer-card FILE.png ID
//                                      until the window asks about a name already taken;
//                                      saves it, then clicks its button ID (300 Replace,
//                                      301 Rename, 302 Skip, 304 Cancel)
//   tray_driver transfer-hidden [FILE.png]
//                                      until the file-transfer window is hidden; saves the
//                                      screen when it stays
// The text commands print the last text they saw (UTF-8), matched or not.
//   tray_driver pairing FILE.png allow|cancel
//                                      until the pairing window shows; saves it, answers
//   tray_driver pairing-shown FILE.png until the pairing window shows; saves it, leaves it
//   tray_driver pairing-gone FILE.png  until no pairing window shows, nor its colours on the
//                                      screen; saves the screen
//   tray_driver clipboard-text         prints the clipboard's Unicode text as UTF-8
//   tray_driver about FILE.png [ID]    until the About window shows; saves it, then clicks its
//                                      button ID when given
//   tray_driver about-status FILE.png TEXT
//                                      until the About window's status line begins with TEXT;
//                                      saves the window
//   tray_driver feedback FILE.png      until the Feedback window shows; saves it and prints its
//                                      status line
//   tray_driver restart-taskbar        as Explorer's restart: deletes the icon, broadcasts
//                                      "TaskbarCreated"; the icon must answer within a second
// Each other wait gives up after 60 s (a hang guard).
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "network/base/text_encoding.h"
#include "resources/resource_ids.h"
#include "tests/ui/display/screen_capture_win.h"
#include "tests/ui/display/shell_windows_win.h"
#include "ui/pairing/pairing_look.h"
#include "ui/tray/tray_window_win.h"

namespace {

using Quillbay::Testing::BalloonShown;
using Quillbay::Testing::FindSystemTray;
using Quillbay::Testing::HasColour;
using Quillbay::Testing::PumpUntil;
constexpr DWORD kLimitMs = 60'000;

HWND TrayWindow() { return FindWindowW(Quillbay::UI::kTrayWindowClass, nullptr); }

// The dialog of the program with this title while it shows.
HWND ShownDialog(const wchar_t* title) {
  const HWND dialog = FindWindowW(L"#32770", title);
  return dialog != nullptr && IsWindowVisible(dialog) ? dialog : nullptr;
}

std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

bool VisibleWindowOfClass(const wchar_t* name, HWND& found) {
  found = FindWindowW(name, nullptr);
  return found != nullptr && IsWindowVisible(found);
}

// What `window` covers on the screen once `drawn` holds for it (a window shows before it
// paints); the whole screen then when `whole`.
Quillbay::Testing::Screenshot DrawnShot(
    HWND window, const std::function<bool(const Quillbay::Testing::Screenshot&)>& drawn,
    bool whole = false) {
  Quillbay::Testing::Screenshot shot;
  PumpUntil([&] { return drawn(shot = Quillbay::Testing::CaptureScreenUnder(window)); }, kLimitMs);
  return whole ? Quillbay::Testing::CaptureScreen() : shot;
}

bool ShowsColours(const Quillbay::Testing::Screenshot& shot, int first, int second) {
  return HasColour(shot, GetSysColor(first)) && HasColour(shot, GetSysColor(second));
}

bool Save(const Quillbay::Testing::Screenshot& shot, const wchar_t* file) {
  return !shot.pixels.empty() && Quillbay::Testing::SavePng(shot, file);
}

int Fail(const char* what) {
  std::fprintf(stderr, "tray_driver: %s\n", what);
  return 1;
}

// The Shell forgets every icon when Explorer restarts, and tells the top-level windows with
// "TaskbarCreated"; the tray must add its icon again, which the Shell then answers for.
int RestartTaskbar() {
  const HWND tray = TrayWindow();
  if (tray == nullptr) return Fail("no tray window");
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = tray;
  icon.uID = 1;
  if (!Shell_NotifyIconW(NIM_DELETE, &icon)) return Fail("the icon could not be deleted");
  if (Shell_NotifyIconW(NIM_MODIFY, &icon)) return Fail("the deleted icon still answers");
  const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  if (taskbarCreated == 0 || !PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0)) {
    return Fail("TaskbarCreated not broadcast");
  }
  return PumpUntil([&] { return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE; }, 1000)
             ? 0
             : Fail("the icon did not come back within a second");
}

// The text a tooltip window of the Shell shows now: asked of its control, since the window's
// own caption is not what it draws.
std::wstring ShownText(HWND tooltip) {
  wchar_t text[512] = {};
  DWORD_PTR copied = 0;
  if (SendMessageTimeoutW(tooltip, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 2000, &copied) == 0) {
    return L"";
  }
  return text;
}

// Until a Shell tooltip or balloon shows a text that begins with `expected`: `show` brings one up,
// when it must be asked for. Prints the last text seen.
int WaitForShownText(const std::wstring& expected, const std::function<void()>& show) {
  std::wstring seen;
  const bool matched = PumpUntil(
      [&] {
        if (show) show();
        const HWND tooltip = Quillbay::Testing::FindBalloon();
        if (tooltip != nullptr) seen = ShownText(tooltip);
        return seen.rfind(expected, 0) == 0;
      },
      kLimitMs);
  std::printf("%s\n", Quillbay::WideToUtf8(seen).c_str());
  std::fflush(stdout);
  return matched ? 0 : Fail("the text did not show");
}

// Points at the tray's first icon, and away from it for a moment every 2 s, so that the Shell
// shows the tooltip afresh with its current text (it waits a little before showing one).
std::function<void()> HoverFirstIcon() {
  return [start = GetTickCount64(), away = true]() mutable {
    const bool nowAway = (GetTickCount64() - start) % 2000 >= 1700;
    const HWND tray = FindSystemTray();
    if (tray == nullptr || nowAway == away) return;
    away = nowAway;
    RECT rect{};
    GetWindowRect(tray, &rect);
    if (away) {
      SetCursorPos(rect.left + 300, rect.top + 300);
    } else {
      SetCursorPos(rect.left + (rect.bottom - rect.top) / 2, (rect.top + rect.bottom) / 2);
    }
  };
}

// The file-transfer window while it shows, and its title.
HWND ShownTransferWindow(std::wstring& title) {
  HWND window = nullptr;
  if (!VisibleWindowOfClass(L"QuillbayFileTransferDialog", window)) return nullptr;
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  title = text;
  return window;
}

// Until the window's title begins with `expected` and the window shows what goes with it: its
// dark background, `colour` when given (a bar's), and the control `click` painted. The shot is
// taken in the same look, since a window whose rows all completed hides itself half a second later.
// Saves it, then clicks `click` when given.
int WaitForTransferWindow(const wchar_t* file, const std::wstring& expected, int click,
                          std::optional<COLORREF> colour) {
  std::wstring title;
  HWND window = nullptr;
  HWND control = nullptr;
  Quillbay::Testing::Screenshot shot;
  ULONGLONG nextLook = 0;
  const auto drawn = [&] {
    if (!HasColour(shot, RGB(12, 13, 16)) || (colour && !HasColour(shot, *colour))) return false;
    if (control == nullptr) return true;
    RECT frame{};
    RECT part{};
    GetWindowRect(window, &frame);
    GetWindowRect(control, &part);
    const int x = (part.left + part.right) / 2 - frame.left;
    const int y = (part.top + part.bottom) / 2 - frame.top;
    // Drawn, not only erased: neither the black it starts as nor the window's background,
    // which the button's own erase shows before it paints.
    return x >= 0 && y >= 0 && x < shot.width && y < shot.height && shot.At(x, y) != RGB(0, 0, 0) &&
           shot.At(x, y) != RGB(12, 13, 16);
  };
  const bool shown = PumpUntil(
      [&] {
        window = ShownTransferWindow(title);
        if (window == nullptr || title.rfind(expected, 0) != 0) return false;
        control = click != 0 ? GetDlgItem(window, click) : nullptr;
        if (click != 0 &&
            (control == nullptr || !IsWindowVisible(control) || !IsWindowEnabled(control))) {
          return false;
        }
        // A look at the screen every 100 ms at most: the X server serves the tray's drawing too.
        const ULONGLONG now = GetTickCount64();
        if (now < nextLook) return false;
        nextLook = now + 100;
        shot = Quillbay::Testing::CaptureScreenUnder(window);
        return drawn();
      },
      kLimitMs);
  std::printf("%s\n", Quillbay::WideToUtf8(title).c_str());
  std::fflush(stdout);
  if (!shown) {
    // What the window showed last, to see why.
    if (window != nullptr) Save(Quillbay::Testing::CaptureScreen(), file);
    return Fail("the file-transfer window did not show so");
  }
  if (control != nullptr) PostMessageW(control, BM_CLICK, 0, 0);
  return Save(shot, file) ? 0 : Fail("not saved");
}

int PrintClipboardText() {
  if (!OpenClipboard(nullptr)) return Fail("the clipboard cannot be opened");
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  std::printf("%s\n", Quillbay::WideToUtf8(text).c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  const wchar_t* file = argc > 2 ? argv[2] : nullptr;
  if (command == L"wait-tray") {
    return PumpUntil([] { return TrayWindow() != nullptr && FindSystemTray() != nullptr; },
                     kLimitMs)
               ? 0
               : Fail("no tray window");
  }
  if (command == L"command" && file != nullptr) {
    const HWND tray = TrayWindow();
    if (tray == nullptr) return Fail("no tray window");
    return PostMessageW(tray, WM_COMMAND, std::wcstoul(file, nullptr, 10), 0) ? 0
                                                                              : Fail("not posted");
  }
  if (command == L"clipboard-text") return PrintClipboardText();
  if (command == L"restart-taskbar") return RestartTaskbar();
  if (command == L"balloon-text" && file != nullptr) {
    // Away from the icon, whose tooltip would otherwise be the tooltip window that shows.
    return WaitForShownText(file, [] { SetCursorPos(600, 400); });
  }
  if (command == L"tip-text" && file != nullptr) return WaitForShownText(file, HoverFirstIcon());
  if (command == L"transfer-hidden") {
    std::wstring title;
    if (PumpUntil([&] { return ShownTransferWindow(title) == nullptr; }, kLimitMs)) return 0;
    std::printf("%s\n", Quillbay::WideToUtf8(title).c_str());
    if (file != nullptr) Save(Quillbay::Testing::CaptureScreen(), file);
    return Fail("the file-transfer window stays");
  }
  if (file == nullptr) return Fail("unknown command or missing file");
  if (command == L"transfer-window" && argc > 3) {
    std::optional<COLORREF> colour;
    if (argc > 4) {
      const unsigned long rgb = std::wcstoul(argv[4], nullptr, 16);
      colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    return WaitForTransferWindow(file, argv[3], 0, colour);
  }
  if (command == L"transfer-card" && argc > 3) {
    return WaitForTransferWindow(file, L"Action needed \u00B7 File already exists",
                                 static_cast<int>(std::wcstol(argv[3], nullptr, 10)), std::nullopt);
  }
  if (command == L"shot-tray") {
    // Waits for the board colour of the icon asked for (idle or connected), when one is.
    const std::wstring look = argc > 3 ? argv[3] : L"";
    const COLORREF board = look == L"connected" ? RGB(0x60, 0xCD, 0xFF) : RGB(0x8A, 0x8F, 0x98);
    HWND tray = nullptr;
    if (!PumpUntil([&] { return (tray = FindSystemTray()) != nullptr; }, kLimitMs)) {
      return Fail("no system tray");
    }
    Quillbay::Testing::Screenshot shot;
    const bool shown = PumpUntil(
        [&] {
          shot = Quillbay::Testing::CaptureScreenUnder(tray);
          return look.empty() || HasColour(shot, board);
        },
        kLimitMs);
    if (!Save(shot, file)) return Fail("not saved");
    return shown ? 0 : Fail("the icon does not show");
  }
  if (command == L"open-menu") {
    const HWND tray = TrayWindow();
    if (tray == nullptr) return Fail("no tray window");
    PostMessageW(tray, Quillbay::UI::kTrayIconMessage, 0, MAKELPARAM(NIN_SELECT, 1));
    HWND popup = nullptr;
    if (!PumpUntil([&] { return VisibleWindowOfClass(L"#32768", popup); }, kLimitMs)) {
      return Fail("the menu did not open");
    }
    const bool saved = Save(DrawnShot(popup,
                                      [](const Quillbay::Testing::Screenshot& shot) {
                                        return ShowsColours(shot, COLOR_MENUTEXT, COLOR_MENU);
                                      }),
                            file);
    PostMessageW(tray, WM_CANCELMODE, 0, 0);
    if (!PumpUntil([&] { return !VisibleWindowOfClass(L"#32768", popup); }, kLimitMs)) {
      return Fail("the menu did not close");
    }
    return saved ? 0 : Fail("not saved");
  }
  if (command == L"wait-balloon") {
    HWND balloon = nullptr;
    if (!PumpUntil([&] { return (balloon = Quillbay::Testing::FindBalloon()) != nullptr; },
                   kLimitMs)) {
      return Fail("no balloon");
    }
    // Its text drawn: text-coloured pixels inside it (its rounded corners show the screen).
    const auto drawn = [](const Quillbay::Testing::Screenshot& shot) {
      int text = 0;
      for (int y = shot.height / 4; y < shot.height * 3 / 4; ++y) {
        for (int x = shot.width / 8; x < shot.width * 7 / 8; ++x) {
          text += shot.At(x, y) == GetSysColor(COLOR_INFOTEXT) ? 1 : 0;
        }
      }
      return text > 10 && HasColour(shot, GetSysColor(COLOR_INFOBK));
    };
    return Save(DrawnShot(balloon, drawn, true), file) ? 0 : Fail("not saved");
  }
  if (command == L"about-status" && argc > 3) {
    const std::wstring expected = argv[3];
    HWND about = nullptr;
    std::wstring status;
    const bool shown = PumpUntil(
        [&] {
          about = ShownDialog(L"About \u2014 Quillbay Clipboard");
          if (about != nullptr) status = ControlText(about, QUILLBAY_ABOUT_STATUS);
          return about != nullptr && status.rfind(expected, 0) == 0;
        },
        kLimitMs);
    std::printf("%s\n", Quillbay::WideToUtf8(status).c_str());
    std::fflush(stdout);
    if (!shown) return Fail("the About window's status line does not say so");
    // Once the status line is painted in the dialog's grey.
    return Save(DrawnShot(about,
                          [](const Quillbay::Testing::Screenshot& shot) {
                            return HasColour(shot, RGB(0xAA, 0xAA, 0xAA));
                          }),
                file)
               ? 0
               : Fail("not saved");
  }
  if (command == L"feedback") {
    HWND feedback = nullptr;
    if (!PumpUntil(
            [&] {
              return (feedback = ShownDialog(L"Feedback \u2014 Quillbay Clipboard")) != nullptr;
            },
            kLimitMs)) {
      return Fail("no Feedback window");
    }
    // Once it has painted its white title.
    const bool saved = Save(DrawnShot(feedback,
                                      [](const Quillbay::Testing::Screenshot& shot) {
                                        return HasColour(shot, RGB(0xFF, 0xFF, 0xFF));
                                      }),
                            file);
    std::printf("%s\n",
                Quillbay::WideToUtf8(ControlText(feedback, QUILLBAY_FEEDBACK_STATUS)).c_str());
    std::fflush(stdout);
    return saved ? 0 : Fail("not saved");
  }
  if (command == L"about") {
    HWND about = nullptr;
    if (!PumpUntil(
            [&] { return (about = ShownDialog(L"About \u2014 Quillbay Clipboard")) != nullptr; },
            kLimitMs)) {
      return Fail("no About window");
    }
    // Once it has painted the light Check Update button.
    const bool saved = Save(DrawnShot(about,
                                      [](const Quillbay::Testing::Screenshot& shot) {
                                        return HasColour(shot, RGB(0xF5, 0xF5, 0xF5));
                                      }),
                            file);
    if (argc > 3) {
      const HWND button = GetDlgItem(about, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
      if (button == nullptr) return Fail("no such button");
      PostMessageW(button, BM_CLICK, 0, 0);
    }
    return saved ? 0 : Fail("not saved");
  }
  if (command == L"pairing-gone") {
    // Wine hides the window before the X server has drawn over it: it is gone from the screen
    // once its accent (a first pairing's) is too.
    const std::uint32_t accent = Quillbay::UI::PairingVariantFor(false).accent;
    HWND dialog = nullptr;
    Quillbay::Testing::Screenshot screen;
    if (!PumpUntil(
            [&] {
              return !VisibleWindowOfClass(L"QuillbayClipboardPairingDialog", dialog) &&
                     !HasColour(screen = Quillbay::Testing::CaptureScreen(), accent);
            },
            kLimitMs)) {
      return Fail(dialog != nullptr && IsWindowVisible(dialog) ? "the pairing window stays"
                                                               : "the pairing window stays drawn");
    }
    return Save(screen, file) ? 0 : Fail("not saved");
  }
  if ((command == L"pairing" && argc > 3) || command == L"pairing-shown") {
    HWND dialog = nullptr;
    if (!PumpUntil([&] { return VisibleWindowOfClass(L"QuillbayClipboardPairingDialog", dialog); },
                   kLimitMs)) {
      return Fail("no pairing window");
    }
    // Once it has painted its accent (a first pairing's; a changed identity's has another).
    const bool saved =
        Save(DrawnShot(dialog,
                       [](const Quillbay::Testing::Screenshot& shot) {
                         return HasColour(shot, Quillbay::UI::PairingVariantFor(false).accent);
                       }),
             file);
    if (command == L"pairing-shown") return saved ? 0 : Fail("not saved");
    const bool allow = std::wstring(argv[3]) == L"allow";
    const HWND button = FindWindowExW(dialog, nullptr, L"BUTTON", allow ? L"Allow" : L"Cancel");
    if (button == nullptr) return Fail("no button");
    PostMessageW(button, BM_CLICK, 0, 0);
    if (!PumpUntil([&] { return !IsWindow(dialog); }, kLimitMs)) return Fail("still open");
    return saved ? 0 : Fail("not saved");
  }
  return Fail("unknown command");
}
