// The windows build runs the contract over the in-memory clipboard and over the real clipboard
// of the Wine prefix. Every test program of the prefix shares that clipboard, so a real rig
// holds a named mutex for its whole life. "Another program" is clipboard_program.exe, built
// beside the test programs.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/components/support/clipboard_rig.h"

namespace Quillbay::Testing {
namespace {

using namespace Components;

constexpr wchar_t kWindowClass[] = L"QuillbayClipboardTestWindow";
constexpr DWORD kHangGuardMs = 30000;

LRESULT CALLBACK CountUpdates(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    auto* updates = reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (updates != nullptr) ++*updates;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring HexOf(const std::vector<std::uint8_t>& data) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  for (const std::uint8_t b : data) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex.empty() ? L"-" : hex;
}

std::wstring ClipboardProgramPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + L"clipboard_program.exe";
}

class WindowsClipboardRig final : public ClipboardRig {
 public:
  WindowsClipboardRig() : lock(CreateMutexW(nullptr, FALSE, L"Local\\QuillbayClipboardTests")) {
    WaitForSingleObject(lock, INFINITE);  // The tests' own time-out is the hang guard.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = CountUpdates;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // Fails harmlessly when an earlier rig registered it.
    window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&updates));
  }
  ~WindowsClipboardRig() override {
    DestroyWindow(window);
    ReleaseMutex(lock);
    CloseHandle(lock);
  }
  WindowsClipboardRig(const WindowsClipboardRig&) = delete;
  WindowsClipboardRig& operator=(const WindowsClipboardRig&) = delete;

  std::unique_ptr<ClipboardAccess> NewAccess() override { return CreateWindowsClipboardAccess(); }
  std::shared_ptr<SystemClipboard> Clipboard() override { return DefaultSystemClipboard(); }
  void* Window() override { return window; }

  void CopyAsAnotherProgram(const std::vector<RigFormat>& formats) override {
    std::wstring command = L"\"" + ClipboardProgramPath() + L"\"";
    for (const RigFormat& format : formats) {
      command += L" \"" + (format.name.empty() ? std::to_wstring(format.id) : Widen(format.name)) +
                 L"\" " + HexOf(format.data);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, kHangGuardMs);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    ASSERT_EQ(exitCode, 0u) << "the other program could not copy";
  }

  void ForgetUpdates() override {
    PumpMessages();
    updates = 0;
  }

  bool UpdateArrives() override {
    const ULONGLONG deadline = GetTickCount64() + kHangGuardMs;
    for (;;) {
      PumpMessages();
      if (updates.exchange(0) > 0) return true;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
  }

  void WhileHeldOpen(const std::function<void()>& action) override {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
      // A program opens the clipboard from a window of its own. Wine lets every opener without
      // a window share the clipboard, whatever its thread, so a holder without one would hold
      // nothing against a reader without one.
      const HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
      const bool opened = OpenClipboard(own) != FALSE;
      SetEvent(held);
      WaitForSingleObject(release, INFINITE);
      if (opened) CloseClipboard();
      DestroyWindow(own);
    });
    WaitForSingleObject(held, INFINITE);
    action();
    SetEvent(release);
    holder.join();
    CloseHandle(held);
    CloseHandle(release);
  }

 private:
  HANDLE lock;
  HWND window = nullptr;
  std::atomic<int> updates{0};
};

}  // namespace

std::vector<ClipboardRigMaker> ClipboardRigs() {
  return {{"Memory", MakeMemoryClipboardRig},
          {"Windows", [] { return std::make_unique<WindowsClipboardRig>(); }}};
}

}  // namespace Quillbay::Testing
