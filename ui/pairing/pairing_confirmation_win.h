#pragma once
// The tray's answer to the session layer's pairing question: one confirmation window at a time
// for the whole process, owned by the tray window.
#include <windows.h>

#include <string>

namespace Quillbay::UI {

// Called on a pairing thread of the session layer, one thread per request. Waits while
// another request's window is open, then shows the pairing window owned by `trayWindow` and
// returns true only when the user chose Allow. Declines at once, without a window, when
// `trayWindow` is no longer a window (the tray has shut down).
bool ConfirmPairing(HWND trayWindow, const std::wstring& deviceName,
                    const std::wstring& verificationCode, bool identityChanged);

}  // namespace Quillbay::UI
