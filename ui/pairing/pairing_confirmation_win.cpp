// Win32: IsWindow on the tray window; the window itself is PairingDialog's.
#include <windows.h>

#include "ui/pairing/pairing_confirmation_win.h"

#include <mutex>

#include "ui/pairing/pairing_dialog_win.h"

namespace Quillbay::UI {

bool ConfirmPairing(HWND trayWindow, const std::wstring& deviceName,
                    const std::wstring& verificationCode, bool identityChanged) {
  // Process-wide rather than a member of the tray: the session layer's pairing threads are
  // detached and may still arrive while the tray object is being torn down.
  static std::mutex oneWindowAtATime;
  std::lock_guard<std::mutex> lock(oneWindowAtATime);
  if (!IsWindow(trayWindow)) return false;
  // Destroyed before the lock is released, so the next request finds no window of ours.
  PairingDialog dialog;
  return dialog.ShowModal(trayWindow, deviceName, verificationCode, identityChanged);
}

}  // namespace Quillbay::UI
