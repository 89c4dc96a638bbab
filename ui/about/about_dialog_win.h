#pragma once
// The About window (dialog resource 3000): the product, its version and tag line, the website,
// the update framework's credit and a copyright line, with four buttons whose actions the owner
// supplies: open the website, check for updates, send a bug report and open the Feedback
// window. Modeless and dark, on the UI thread only; closing hides it, and it is destroyed with
// the object. The owner's message loop offers every message to PreTranslateMessage.
#include <windows.h>

#include <functional>
#include <string>

namespace Quillbay::UI {

class AboutDialog {
 public:
  // Opens a URL; true on success.
  using OpenUrl = std::function<bool(HWND owner, const std::wstring& url)>;
  // A button's action, given the About window.
  using Action = std::function<void(HWND owner)>;

  // An empty `openUrl` opens the URL with the shell's "open" verb. An empty action disables its
  // button. `website` is shown and opened only when IsWebsiteUrl accepts it; `version` is the
  // program's version text. Creates no window.
  AboutDialog(OpenUrl openUrl, Action checkForUpdates, Action bugReport, Action feedback,
              std::wstring website, std::wstring version);
  // Destroys the window and deletes the title font.
  ~AboutDialog();
  AboutDialog(const AboutDialog&) = delete;
  AboutDialog& operator=(const AboutDialog&) = delete;

  // Creates the window the first time (centred on the monitor under the mouse cursor), then
  // shows it and brings it to the front; a window that exists keeps its place. False when the
  // window cannot be created.
  bool Show();

  // True when the message was the dialog's (keyboard navigation, Enter on its buttons).
  bool PreTranslateMessage(const MSG& message);

  // The window; null before the first Show and after it was destroyed.
  HWND Window() const { return window; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  INT_PTR OnColourStatic(HDC dc, HWND control);
  void OnCommand(int id);
  void RunBugReport();

  HWND window = nullptr;
  OpenUrl openUrl;
  Action checkForUpdates;
  Action bugReport;
  Action feedback;
  std::wstring website;
  std::wstring version;
  bool bugReportRunning = false;  // Keeps a second report from starting while one runs.
  HFONT titleFont = nullptr;      // The product name's font at the window's DPI; owned.
};

}  // namespace Quillbay::UI
