#pragma once
// The tray's answer to the session layer's pairing question: one confirmation window at a time
// for the whole process, owned by the tray window.
#include <windows.h>

#include <string>

#include "components/sessions/pairing_withdrawal.h"

namespace Quillbay::UI {

// Called on the session layer's pairing thread. Waits while another question's window is open,
// then shows the pairing window owned by `trayWindow` and returns true only when the user chose
// Allow. The window closes, declining, when the question is withdrawn. Declines at once,
// without a window, when the question is already withdrawn, when `trayWindow` is no longer a
// window, or once ClosePairingWindows has run.
bool ConfirmPairing(HWND trayWindow, const std::wstring& deviceName,
                    const std::wstring& verificationCode, bool identityChanged,
                    const Components::PairingWithdrawal& withdrawal);

// On the tray's UI thread as it shuts down, before it stops the services: closes the open
// pairing window, declining, and returns once it is gone; later questions are declined without
// a window. The pairing thread re-enables the tray window on its way out, which the UI thread
// must serve (it does so here) rather than wait for that thread while it ends the services.
void ClosePairingWindows();

}  // namespace Quillbay::UI
