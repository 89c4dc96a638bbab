#pragma once
// The About window (dialog resource 3000): the product, its version and tag line, the website,
// the update framework's credit and a copyright line, with four buttons whose actions the owner
// supplies: open the website, check for updates, send a bug report and open the Feedback
// window, and a status line that says why a check for updates could not run. Modeless and dark,
// on the UI thread; closing hides it, and it is destroyed with the object. The owner's message
// loop offers every message to PreTranslateMessage. The bug report alone runs on a thread of its
// own, since the e-mail program's draft may stay open as long as the user likes.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Quillbay::UI {

// Posted to the About window by the bug report's thread when the report has ended.
inline constexpr UINT kBugReportEndedMessage = WM_APP + 0x48;

class AboutDialog {
 public:
  // Opens a URL; true on success.
  using OpenUrl = std::function<bool(HWND owner, const std::wstring& url)>;
  // A button's action, given the About window.
  using Action = std::function<void(HWND owner)>;
  // Check Update: what the status line says afterwards (empty when the check runs: the update
  // framework's own window takes over).
  using CheckAction = std::function<std::wstring(HWND owner)>;
  // Bug Report: runs on a thread of its own, a COM single-threaded apartment, while the About
  // window is disabled; returns the text of a warning for the user, or nothing.
  using ReportAction = std::function<std::optional<std::wstring>(HWND owner)>;

  // An empty `openUrl` opens the URL with the shell's "open" verb. An empty action disables its
  // button. `website` is shown and opened only when IsWebsiteUrl accepts it; `version` is the
  // program's version text. Creates no window.
  AboutDialog(OpenUrl openUrl, CheckAction checkForUpdates, ReportAction bugReport, Action feedback,
              std::wstring website, std::wstring version);
  // Destroys the window and deletes the title font. A bug report still running is left to end
  // on its own: its draft may stay open as long as the user likes, and it drops its answer.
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
  void StartBugReport();
  void OnBugReportEnded();

  // What the bug report's thread shares with the window; it outlives the dialog while the
  // thread holds it.
  struct ReportState {
    std::mutex mutex;       // Guards window, ended and warning.
    HWND window = nullptr;  // Told when the report ends; null once the window is gone.
    bool ended = false;     // The action has returned (or thrown).
    std::optional<std::wstring> warning;
  };

  HWND window = nullptr;
  OpenUrl openUrl;
  CheckAction checkForUpdates;
  ReportAction bugReport;
  Action feedback;
  std::wstring website;
  std::wstring version;
  HFONT titleFont = nullptr;            // The product name's font at the window's DPI; owned.
  std::shared_ptr<ReportState> report;  // Set while a bug report runs.
  std::thread reportThread;             // Joinable while a bug report runs.
};

}  // namespace Quillbay::UI
