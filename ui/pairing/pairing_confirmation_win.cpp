// Win32: IsWindow on the tray window, and the UI thread's wait that serves sent messages; the
// window itself is PairingDialog's.
#include <windows.h>

#include "ui/pairing/pairing_confirmation_win.h"

#include <mutex>

#include "ui/pairing/pairing_dialog_win.h"

namespace Quillbay::UI {
namespace {

// Process-wide rather than members of the tray: the functions serve whichever thread asks, and
// one window at a time is a rule for the whole process.
struct PairingWindows {
  std::mutex oneWindowAtATime;  // Held by the thread whose window is open.
  std::mutex mutex;             // Guards open and closing.
  PairingDialog* open = nullptr;
  bool closing = false;
};

PairingWindows& Windows() {
  static PairingWindows windows;
  return windows;
}

}  // namespace

bool ConfirmPairing(HWND trayWindow, const std::wstring& deviceName,
                    const std::wstring& verificationCode, bool identityChanged,
                    const Components::PairingWithdrawal& withdrawal) {
  PairingWindows& windows = Windows();
  std::lock_guard oneAtATime(windows.oneWindowAtATime);
  if (!IsWindow(trayWindow) || withdrawal.Withdrawn()) return false;
  // Destroyed before the lock is released, so the next request finds no window of ours.
  PairingDialog dialog;
  {
    std::lock_guard lock(windows.mutex);
    if (windows.closing) return false;
    windows.open = &dialog;
  }
  bool allowed = false;
  {
    const auto subscription = withdrawal.Subscribe([&dialog] { dialog.Withdraw(); });
    allowed = dialog.ShowModal(trayWindow, deviceName, verificationCode, identityChanged);
  }
  std::lock_guard lock(windows.mutex);
  windows.open = nullptr;
  return allowed;
}

void ClosePairingWindows() {
  PairingWindows& windows = Windows();
  for (bool first = true;; first = false) {
    {
      std::lock_guard lock(windows.mutex);
      windows.closing = true;
      if (windows.open == nullptr) return;
      if (first) windows.open->Withdraw();
    }
    // Only sent messages are served (the pairing thread's EnableWindow and SetForegroundWindow
    // of this thread's window); posted ones wait for the loop, which is ending.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace Quillbay::UI
