#pragma once
// The pairing confirmation window: before two devices pair for the first time, or when a
// paired device shows a different security identity, the user compares the six-digit code
// shown on both screens and allows or cancels. The window is dark, drawn by hand at the
// monitor's DPI, and runs its own modal loop on the thread that calls ShowModal (a pairing
// thread of the session layer, never the UI thread). One object serves one request.
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace Quillbay::UI {

class PairingDialog {
 public:
  PairingDialog() = default;
  PairingDialog(const PairingDialog&) = delete;
  PairingDialog& operator=(const PairingDialog&) = delete;
  // Destroys the window if it still exists and deletes the fonts.
  ~PairingDialog();

  // Shows the window and waits for the answer: true only when the user chose Allow. Cancel,
  // Escape, the close box, a WM_QUIT reaching this thread (posted again for the thread's own
  // loop) or the window being destroyed in any other way answer false, as does a window that
  // cannot be created. `owner` (the tray's window) is disabled meanwhile when it is a window.
  bool ShowModal(HWND owner, const std::wstring& deviceName, const std::wstring& verificationCode,
                 bool identityChanged);

  // From any thread: the question was withdrawn. The window closes as if the user chose
  // Cancel, now or as soon as it exists, and ShowModal answers false.
  void Withdraw();

  // The window while the loop runs (tests find and drive it through this).
  HWND WindowForTesting() const { return window; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclassId, DWORD_PTR refData);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR subclassId);

  bool Create(HWND owner);
  void CreateFonts();
  void DeleteFonts();
  void LayOutButtons();
  void Paint();
  void PaintContent(HDC dc, const RECT& client);
  void DrawButton(const DRAWITEMSTRUCT& item);
  void Answer(bool allow);
  // Enter on a focused button clicks that button. The dialog manager would otherwise send the
  // default id (Allow) even when Cancel has the focus, since owner-drawn buttons never report
  // themselves as push buttons.
  bool ClickFocusedButtonOnEnter(const MSG& message);
  int Scale(int dip) const;

  HWND window = nullptr;  // Cleared at WM_NCDESTROY.
  HWND allowButton = nullptr;
  HWND cancelButton = nullptr;
  HFONT buttonFont = nullptr;
  HFONT titleFont = nullptr;
  HFONT nameFont = nullptr;
  HFONT codeFont = nullptr;
  HFONT labelFont = nullptr;
  std::uint32_t dpi = 96;       // The window's DPI; 96 until it is created.
  std::uint32_t hotButton = 0;  // Control id of the button under the mouse; 0 for none.
  bool identityChanged = false;
  bool done = false;  // The modal loop ends when it is set.
  bool allowed = false;
  std::wstring deviceName;
  std::wstring code;

  std::mutex withdrawMutex;  // Guards withdrawn and withdrawTarget, which other threads reach.
  bool withdrawn = false;
  HWND withdrawTarget = nullptr;  // The window while it exists and takes a posted WM_CLOSE.
};

}  // namespace Quillbay::UI
