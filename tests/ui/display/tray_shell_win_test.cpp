// The tray's windows on a virtual display: the hidden window and the broadcasts it gets, the
// icon with its tooltip and balloon in Wine's system tray, and the popup menu built from the
// menu model, with screenshots under the build folder's screenshots/.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/ui/display/screen_capture_win.h"
#include "tests/ui/display/shell_windows_win.h"
#include "tests/ui/display/test_input_win.h"
#include "ui/tray/tray_icon_look.h"
#include "ui/tray/tray_icon_win.h"
#include "ui/tray/tray_menu_model.h"
#include "ui/tray/tray_menu_win.h"
#include "ui/tray/tray_window_win.h"

namespace Quillbay::UI {
namespace {

using Testing::BalloonShown;
using Testing::Click;
using Testing::FindSystemTray;
using Testing::HasColour;
using Testing::PumpUntil;
using Testing::Screenshot;

constexpr UINT kRunMessage = WM_APP + 0x60;

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A UI thread with the tray window, as the tray application runs it: closures run on it, and
// the icon events and commands that reach the window are recorded.
class TrayThread {
 public:
  TrayThread() {
    thread = std::thread([this] {
      const HINSTANCE instance = GetModuleHandleW(nullptr);
      if (RegisterTrayWindowClass(instance, &TrayThread::Proc)) {
        window = CreateTrayWindow(instance, this);
      }
      ready = true;
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    });
    PumpUntil([&] { return ready.load(); });
  }
  ~TrayThread() {
    if (window != nullptr) {
      RunAndWait([this] {
        DestroyWindow(window);
        PostQuitMessage(0);
      });
    }
    thread.join();
  }

  HWND Window() const { return window; }

  // Runs `work` on the tray thread and waits for it, pumping this thread's messages.
  void RunAndWait(std::function<void()> work) {
    std::atomic<bool> done{false};
    auto* task = new std::function<void()>([&] {
      work();
      done = true;
    });
    ASSERT_TRUE(PostMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(task)));
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  }
  // Starts `work` on the tray thread without waiting (a modal menu).
  void Start(std::function<void()> work) {
    PostMessageW(window, kRunMessage, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
  }

  bool WaitFor(const std::function<bool(const Received&)>& match) {
    return PumpUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      for (const Received& r : received) {
        if (match(r)) return true;
      }
      return false;
    });
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(
          hwnd, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == kRunMessage) {
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lParam));
        (*task)();
        return 0;
      }
      if (message == kTrayIconMessage || message == WM_COMMAND ||
          message == RegisterWindowMessageW(L"TaskbarCreated")) {
        std::lock_guard<std::mutex> lock(self->mutex);
        self->received.push_back({message, wParam, lParam});
        return 0;
      }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  std::thread thread;
  std::atomic<bool> ready{false};
  HWND window = nullptr;  // Written before `ready`.
  std::mutex mutex;       // Guards received.
  std::vector<Received> received;
};

TEST(TrayWindowTest, AHiddenTopLevelToolWindowOfItsClass) {
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  wchar_t name[64] = {};
  GetClassNameW(tray.Window(), name, 64);
  EXPECT_STREQ(name, L"QuillbayClipboardTray");
  EXPECT_EQ(FindWindowW(L"QuillbayClipboardTray", nullptr), tray.Window()) << "a top-level window";
  EXPECT_EQ(GetAncestor(tray.Window(), GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(tray.Window()));
  EXPECT_NE(GetWindowLongPtrW(tray.Window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0)
      << "kept out of the taskbar and Alt+Tab";
}

// Explorer tells every top-level window that it made the taskbar afresh (after a restart, or a
// change of the primary display's DPI), and the tray must hear it to add its icon again; a
// message-only window never would.
TEST(TrayWindowTest, TheShellsTaskbarCreatedBroadcastReachesIt) {
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  const UINT taskbarCreated = TaskbarCreatedMessage(tray.Window());
  ASSERT_NE(taskbarCreated, 0u);
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0));
  EXPECT_TRUE(tray.WaitFor([&](const Received& r) { return r.message == taskbarCreated; }));
}

TEST(TrayIconTest, IconTooltipBalloonAndRemoval) {
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  TrayIcons icons = LoadTrayIcons(GetModuleHandleW(nullptr));
  ASSERT_NE(icons.idle, nullptr);
  ASSERT_NE(icons.connected, nullptr);
  const TrayIcon icon(tray.Window());

  EXPECT_TRUE(icon.Add(icons.idle, TrayIconLookFor(1).tooltip));
  HWND systemTray = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (systemTray = FindSystemTray()) != nullptr; }))
      << "the Shell shows no tray";
  RECT trayRect{};
  GetWindowRect(systemTray, &trayRect);

  // The tray belongs to the Shell's process: it is read from the screen, once it has drawn.
  Screenshot idle;
  EXPECT_TRUE(PumpUntil([&] {
    idle = Testing::CaptureScreen();
    return HasColour(idle, RGB(0x8A, 0x8F, 0x98));
  })) << "the idle icon's board colour is on the screen";
  EXPECT_TRUE(Testing::SavePng(idle, Testing::ScreenshotFolder() / L"tray-icon-idle.png"));

  EXPECT_TRUE(icon.SetIconAndTooltip(icons.connected, TrayIconLookFor(3).tooltip));
  Screenshot connected;
  EXPECT_TRUE(PumpUntil([&] {
    connected = Testing::CaptureScreen();
    return HasColour(connected, RGB(0x60, 0xCD, 0xFF));
  })) << "the connected icon's board colour is on the screen";
  EXPECT_TRUE(
      Testing::SavePng(connected, Testing::ScreenshotFolder() / L"tray-icon-connected.png"));
  EXPECT_TRUE(icon.SetTooltip(L"File transfer: disconnected"));

  EXPECT_TRUE(icon.ShowBalloon(L"Image was updated by Laptop."));
  EXPECT_TRUE(PumpUntil(BalloonShown)) << "a balloon appears";
  EXPECT_TRUE(Testing::SavePng(Testing::CaptureScreen(),
                               Testing::ScreenshotFolder() / L"tray-balloon.png"));
  EXPECT_TRUE(icon.HideBalloon());
  EXPECT_TRUE(PumpUntil([] { return !BalloonShown(); })) << "the balloon is taken down";

  EXPECT_TRUE(icon.Remove());
  EXPECT_FALSE(icon.Remove()) << "already gone";
  DestroyTrayIcons(icons);
  EXPECT_EQ(icons.idle, nullptr);
}

// Points at the tray's first icon as a user would, and waits for the Shell's tooltip: the
// screen under it once two looks in a row agree (it has drawn); empty when none shows.
Screenshot TooltipOfFirstIcon(HWND systemTray) {
  RECT rect{};
  GetWindowRect(systemTray, &rect);
  SetCursorPos(rect.left + (rect.bottom - rect.top) / 2, (rect.top + rect.bottom) / 2);
  HWND tooltip = nullptr;
  if (!PumpUntil([&] { return (tooltip = Testing::FindBalloon()) != nullptr; })) return {};
  Screenshot shot;
  Screenshot before;
  const bool drawn = PumpUntil([&] {
    before = std::move(shot);
    shot = Testing::CaptureScreenUnder(tooltip);
    return HasColour(shot, GetSysColor(COLOR_INFOTEXT)) && shot.width == before.width &&
           shot.pixels == before.pixels;
  });
  return drawn ? shot : Screenshot{};
}

// The tooltip's texts are Chinese. Two of them that differ only in their four Chinese
// characters must look different: a prefix without a font for them draws the same four boxes.
TEST(TrayIconTest, TooltipDrawsItsChineseCharacters) {
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  TrayIcons icons = LoadTrayIcons(GetModuleHandleW(nullptr));
  const TrayIcon icon(tray.Window());
  const std::wstring connecting = TrayIconLookFor(kStateConnecting).tooltip;
  const std::wstring failed = TrayIconLookFor(kStateFailed).tooltip;
  ASSERT_EQ(connecting.substr(0, connecting.size() - 4), failed.substr(0, failed.size() - 4));

  ASSERT_TRUE(icon.Add(icons.idle, connecting));
  HWND systemTray = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (systemTray = FindSystemTray()) != nullptr; }));
  const Screenshot first = TooltipOfFirstIcon(systemTray);
  ASSERT_GT(first.width, 0) << "the tooltip shows";
  EXPECT_TRUE(Testing::SavePng(first, Testing::ScreenshotFolder() / L"tray-tooltip.png"));

  // The pointer leaves, the text changes, the pointer comes back.
  SetCursorPos(300, 300);
  ASSERT_TRUE(PumpUntil([] { return !BalloonShown(); })) << "the tooltip goes";
  ASSERT_TRUE(icon.SetTooltip(failed));
  const Screenshot second = TooltipOfFirstIcon(systemTray);
  ASSERT_GT(second.width, 0) << "the tooltip shows again";
  EXPECT_TRUE(Testing::SavePng(second, Testing::ScreenshotFolder() / L"tray-tooltip-failed.png"));
  EXPECT_FALSE(first.width == second.width && first.pixels == second.pixels)
      << "the two tooltips look the same: their Chinese characters are not drawn";

  icon.Remove();
  DestroyTrayIcons(icons);
}

TEST(TrayIconTest, LeftClickAsksForTheMenu) {
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  TrayIcons icons = LoadTrayIcons(GetModuleHandleW(nullptr));
  const TrayIcon icon(tray.Window());
  ASSERT_TRUE(icon.Add(icons.idle, TrayIconLookFor(1).tooltip));
  HWND systemTray = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (systemTray = FindSystemTray()) != nullptr; }));
  RECT rect{};
  GetWindowRect(systemTray, &rect);
  // Ours is the only icon: it sits at the start of the tray.
  Click({rect.left + (rect.bottom - rect.top) / 2, (rect.top + rect.bottom) / 2});
  EXPECT_TRUE(tray.WaitFor([](const Received& r) {
    return r.message == kTrayIconMessage && TrayEventOpensMenu(r.lParam);
  })) << "a left click reaches the tray window as a selection";
  icon.Remove();
  DestroyTrayIcons(icons);
}

TEST(TrayMenuTest, TwoDevicesOneConnected) {
  const std::vector<MenuDevice> devices = {{L"id-laptop", L"Laptop", true, true, 7},
                                           {L"id-desk", L"Desk PC", true, false, 0}};
  const std::vector<TrayMenuEntry> entries = BuildTrayMenu({devices, true, true});
  TrayThread tray;
  ASSERT_NE(tray.Window(), nullptr);
  HMENU menu = nullptr;
  tray.RunAndWait([&] { menu = CreateTrayPopupMenu(entries); });
  ASSERT_NE(menu, nullptr);

  ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    EXPECT_EQ((state & MF_SEPARATOR) != 0, entries[i].separator);
    if (entries[i].separator) continue;
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    EXPECT_EQ(text, entries[i].text);
    EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(i)), entries[i].commandId);
    EXPECT_EQ((state & MF_GRAYED) != 0, entries[i].grayed);
    EXPECT_EQ((state & MF_CHECKED) != 0, entries[i].checked);
  }

  SetCursorPos(300, 200);
  tray.Start([&] { TrackTrayPopupMenu(tray.Window(), menu); });
  HWND popup = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    popup = FindWindowW(L"#32768", nullptr);
    return popup != nullptr && IsWindowVisible(popup);
  })) << "the menu opens";
  RECT connectDesk{};
  ASSERT_TRUE(PumpUntil([&] { return GetMenuItemRect(nullptr, menu, 2, &connectDesk) != 0; }));
  Screenshot shot;
  EXPECT_TRUE(PumpUntil([&] {
    shot = Testing::CaptureScreenUnder(popup);
    return HasColour(shot, GetSysColor(COLOR_MENUTEXT)) && HasColour(shot, GetSysColor(COLOR_MENU));
  })) << "the menu is drawn";
  EXPECT_TRUE(Testing::SavePng(shot, Testing::ScreenshotFolder() / L"tray-menu.png"));

  Click({(connectDesk.left + connectDesk.right) / 2, (connectDesk.top + connectDesk.bottom) / 2});
  EXPECT_TRUE(tray.WaitFor([](const Received& r) {
    return r.message == WM_COMMAND && LOWORD(r.wParam) == 1001;
  })) << "choosing \"Connect to Desk PC\" sends its command";
  const TrayCommand command = DecodeTrayCommand(1001, devices);
  EXPECT_EQ(command.kind, TrayCommandKind::kConnect);
  EXPECT_EQ(command.deviceIndex, 1u);
  tray.RunAndWait([&] { DestroyMenu(menu); });
}

}  // namespace
}  // namespace Quillbay::UI
