// Windows: WM_CLIPBOARDUPDATE and the 50 ms WM_TIMER reach a message-only window through a
// message loop, as in the tray; the clipboard listener is added to that window by the
// clipboard manager, on this thread.
#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

#include "ui/console/console_ui_thread.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

constexpr wchar_t kWindowClass[] = L"QuillbayPeerConsoleWindow";
// Timer ids are per window, so the handler compares WM_TIMER's wParam with this one and swallows
// other timers without a call.
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kStopMessage = WM_APP + 1;
constexpr UINT kWakeMessage = WM_APP + 2;

// The handlers come from the window's user data, which Run sets only after `start` has succeeded.
// Messages sent while the window is being made, or during `start`, find null there and go to
// DefWindowProcW.
LRESULT HandleConsoleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* handlers =
      reinterpret_cast<ConsoleUiThread::Handlers*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (handlers != nullptr) {
    switch (message) {
      case WM_TIMER:
        if (wParam == kTimerId) handlers->timer();
        return 0;
      case WM_CLIPBOARDUPDATE:
        handlers->clipboardUpdate();
        return 0;
      case kWakeMessage:
        if (handlers->wake) handlers->wake();
        return 0;
      // Stop posts this instead of destroying the window itself, because DestroyWindow works only
      // on the thread that made the window. The order counts: the timer goes first, `stop` runs
      // while the window still exists, and DestroyWindow then sends WM_DESTROY, whose quit message
      // ends the loop in Run.
      case kStopMessage:
        KillTimer(window, kTimerId);
        handlers->stop();
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ConsoleWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedWindowCall(window, message, 0,
                           [&] { return HandleConsoleMessage(window, message, wParam, lParam); });
}

}  // namespace

struct ConsoleUiThread::Impl {
  void Run(Handlers& handlers, std::promise<bool>& started);

  std::thread thread;
  std::atomic<HWND> window{nullptr};  // Set before Start returns true; the thread's own.
};

ConsoleUiThread::ConsoleUiThread() : impl(std::make_unique<Impl>()) {}

ConsoleUiThread::~ConsoleUiThread() { Stop(); }

bool ConsoleUiThread::Start(Handlers handlers) {
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  impl->thread = std::thread(
      [this, handlers = std::move(handlers), &started]() mutable { impl->Run(handlers, started); });
  // Blocks until Run has set the result, on success or failure, because the thread holds a
  // reference to `started` in this stack frame.
  return result.get();
}

void ConsoleUiThread::Impl::Run(Handlers& handlers, std::promise<bool>& started) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ConsoleWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // Fails harmlessly when already registered.
  window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  const bool ready = window != nullptr && handlers.start(window);
  if (!ready) {
    // The user data is still unset, so this posts no quit message; none is needed, as the loop is
    // never entered.
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
    started.set_value(false);
    return;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handlers));
  SetTimer(window, kTimerId, static_cast<UINT>(kTick.count()), nullptr);
  started.set_value(true);  // `started` is gone after this.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ConsoleUiThread::Wake() {
  // Null before the window is made and after a failed start or a Stop; a wake is then dropped.
  const HWND target = impl->window.load();
  if (target != nullptr) PostMessageW(target, kWakeMessage, 0, 0);
}

void ConsoleUiThread::Stop() {
  // Covers a thread never started and a second Stop. After a failed start the thread is still
  // joinable but has no window, so it is joined without a message.
  if (!impl->thread.joinable()) return;
  if (impl->window != nullptr) PostMessageW(impl->window, kStopMessage, 0, 0);
  impl->thread.join();
  impl->window = nullptr;
}

}  // namespace Quillbay::UI
