// Win32: a message-only window registered for Shell change notifications in new-delivery mode.
// SHChangeNotifyRegister and its companions are taken from shell32 by ordinal (2, 4, 644, 645),
// the numbers under which every shell32 since Windows 2000 exports them; item lists become
// paths with SHGetPathFromIDListEx.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "components/files/protocol/file_transfer_log.h"
#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::Components::Files {
namespace {

constexpr wchar_t kWindowClass[] = L"QuillbayFileShell";
// WM_APP opens the range kept for an application's own messages, so no system message carries this
// number.
constexpr UINT kNotifyMessage = WM_APP + 0x2F;  // 0x802F
constexpr LONG kEvents = SHCNE_RENAMEITEM | SHCNE_CREATE | SHCNE_UPDATEDIR | SHCNE_UPDATEITEM;
// New delivery makes each message carry a handle to shared memory, which Deliver must lock to read
// the item lists. The Desktop hears what programs announce to the Shell; the drives hear what the
// file system itself reports.
constexpr int kDesktopSources = SHCNRF_ShellLevel | SHCNRF_NewDelivery;
constexpr int kDriveSources =
    SHCNRF_InterruptLevel | SHCNRF_RecursiveInterrupt | SHCNRF_NewDelivery;
// Room for the longest path Windows takes, 32767 characters, and its terminating null.
constexpr DWORD kPathCharacters = 32768;
constexpr DWORD kErrorClassAlreadyExists = 1410;

using RegisterFunction = ULONG(WINAPI*)(HWND, int, LONG, UINT, int, const SHChangeNotifyEntry*);
using DeregisterFunction = BOOL(WINAPI*)(ULONG);
using LockFunction = HANDLE(WINAPI*)(HANDLE, DWORD, PIDLIST_ABSOLUTE**, LONG*);
using UnlockFunction = BOOL(WINAPI*)(HANDLE);

// An entry stays null when shell32 or the ordinal is not found, so callers test a pointer before
// using it.
struct ShellNotifyFunctions {
  RegisterFunction registerWindow = nullptr;
  DeregisterFunction deregister = nullptr;
  LockFunction lock = nullptr;
  UnlockFunction unlock = nullptr;
};

// MAKEINTRESOURCEA puts the number in the low word of the name pointer, which is how
// GetProcAddress tells an ordinal from a name.
template <typename Function>
Function Ordinal(HMODULE shell, WORD ordinal) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(shell, MAKEINTRESOURCEA(ordinal))));
}

// Bound once per process; shell32 is linked in, so it stays loaded.
const ShellNotifyFunctions& Functions() {
  static const ShellNotifyFunctions functions = [] {
    ShellNotifyFunctions bound;
    const HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (shell == nullptr) return bound;
    bound.registerWindow = Ordinal<RegisterFunction>(shell, 2);
    bound.deregister = Ordinal<DeregisterFunction>(shell, 4);
    bound.lock = Ordinal<LockFunction>(shell, 644);
    bound.unlock = Ordinal<UnlockFunction>(shell, 645);
    return bound;
  }();
  return functions;
}

// Every registration the monitors of this process hold.
std::atomic<std::size_t> processRegistrations{0};

// Gives an empty string for a null item and for one without a file system path, such as a virtual
// folder; Deliver drops those.
std::wstring PathOf(PCIDLIST_ABSOLUTE item) {
  if (item == nullptr) return {};
  std::vector<wchar_t> buffer(kPathCharacters);
  if (!SHGetPathFromIDListEx(item, buffer.data(), kPathCharacters, GPFIDL_DEFAULT)) return {};
  return std::wstring(buffer.data());
}

}  // namespace

struct ShellChangeMonitor::Impl {
  HWND window = nullptr;
  std::vector<ULONG> registrations;
  Callback callback;

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE brings the Impl that StartWindow passed to CreateWindowExW; it is kept in the
    // window's user data for the messages that follow. A message that comes earlier finds null
    // there and gets the default handling.
    if (message == WM_NCCREATE) {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != kNotifyMessage || impl == nullptr) {
      return DefWindowProcW(window, message, wParam, lParam);
    }
    impl->Deliver(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam));
    return 0;
  }

  // Copies the paths out while the shared memory is locked and unlocks it before any callback
  // runs, since the item lists may not be read after the unlock.
  void Deliver(HANDLE change, DWORD processId) {
    const ShellNotifyFunctions& shell = Functions();
    if (shell.lock == nullptr || shell.unlock == nullptr) return;
    PIDLIST_ABSOLUTE* items = nullptr;
    LONG event = 0;
    const HANDLE lock = shell.lock(change, processId, &items, &event);
    if (lock == nullptr) return;
    // A rename names the old item and the new one; every other event one item.
    std::vector<std::wstring> paths;
    // Renaming a.txt to b.txt thus calls the callback twice, first with the old path and then with
    // the new one, both with dirUpdated false.
    const int count = (event & SHCNE_RENAMEITEM) != 0 ? 2 : 1;
    for (int i = 0; items != nullptr && i < count; ++i) {
      std::wstring path = PathOf(items[i]);
      if (!path.empty()) paths.push_back(std::move(path));
    }
    shell.unlock(lock);
    const bool dirUpdated = (event & SHCNE_UPDATEDIR) != 0;
    for (const std::wstring& path : paths) {
      if (callback) callback(std::filesystem::path(path), dirUpdated);
    }
  }

  void Register(PIDLIST_ABSOLUTE item, int sources) {
    const ShellNotifyFunctions& shell = Functions();
    if (shell.registerWindow == nullptr) return;
    // TRUE takes in everything below the item, which SHCNRF_RecursiveInterrupt also requires.
    const SHChangeNotifyEntry entry{item, TRUE};
    const ULONG id = shell.registerWindow(window, sources, kEvents, kNotifyMessage, 1, &entry);
    if (id == 0) return;
    registrations.push_back(id);
    ++processRegistrations;
  }
};

void NotifyShellChange(const std::filesystem::path& path, bool dirUpdated) {
  SHChangeNotify(dirUpdated ? SHCNE_UPDATEDIR : SHCNE_CREATE, SHCNF_PATHW, path.c_str(), nullptr);
}

ShellChangeMonitor::ShellChangeMonitor(std::vector<std::filesystem::path>)
    : impl(std::make_unique<Impl>()) {}

ShellChangeMonitor::~ShellChangeMonitor() { Stop(); }

std::size_t ProcessShellRegistrations() { return processRegistrations.load(); }

bool ShellChangeMonitor::StartWindow() {
  if (impl->window != nullptr) Stop();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = Impl::WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  // Every monitor of the process shares the class.
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != kErrorClassAlreadyExists) return false;
  // The window keeps this raw Impl pointer, so it must be destroyed before the Impl is; the
  // destructor sees to that through Stop.
  impl->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance, impl.get());
  return impl->window != nullptr;
}

bool ShellChangeMonitor::Start(Callback callback, std::function<void()>) {
  if (!StartWindow()) return false;
  // Set only now because StartWindow may call Stop, which clears the callback.
  impl->callback = std::move(callback);

  PIDLIST_ABSOLUTE desktop = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop) == S_OK) {
    impl->Register(desktop, kDesktopSources);
    CoTaskMemFree(desktop);
  }
  // Network, optical and RAM drives are left out; a drive attached later is registered at the
  // next start.
  const DWORD drives = GetLogicalDrives();
  // Bit 0 stands for A, bit 1 for B and so on: a mask of 12 (binary 1100) has bits 2 and 3 set and
  // yields the roots of C and D.
  for (int letter = 0; letter < 26; ++letter) {
    if ((drives & (1u << letter)) == 0) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
    PIDLIST_ABSOLUTE item = nullptr;
    if (SHParseDisplayName(root, nullptr, &item, 0, nullptr) == S_OK) {
      impl->Register(item, kDriveSources);
      CoTaskMemFree(item);
    }
  }
  LogFileTransfer("Shell notification monitor started registrations=" +
                  std::to_string(impl->registrations.size()));
  // When no registration succeeded the window still exists, and stays until Stop.
  return !impl->registrations.empty();
}

// Deregisters before the window goes, so that the Shell holds no registration for a destroyed
// window. With the list and the handle cleared, a second call finds nothing to undo and logs
// nothing. Must run on the thread that created the window, because DestroyWindow fails on another.
void ShellChangeMonitor::Stop() {
  const ShellNotifyFunctions& shell = Functions();
  for (const ULONG id : impl->registrations) {
    if (shell.deregister != nullptr) shell.deregister(id);
    --processRegistrations;
  }
  impl->registrations.clear();
  if (impl->window != nullptr) {
    DestroyWindow(impl->window);
    impl->window = nullptr;
    LogFileTransfer("Shell notification monitor stopped");
  }
  impl->callback = nullptr;
}

// DispatchMessageW runs WindowProcedure, and through it Deliver and the callback, before the next
// message is taken. Messages for the thread's other windows stay queued.
void ShellChangeMonitor::Pump() {
  if (impl->window == nullptr) return;
  MSG message;
  while (PeekMessageW(&message, impl->window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void* ShellChangeMonitor::Window() const { return impl->window; }

std::size_t ShellChangeMonitor::Registrations() const { return impl->registrations.size(); }

}  // namespace Quillbay::Components::Files
