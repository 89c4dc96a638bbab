#pragma once
// The tray program's whole visible shell: a hidden window with the tray icon, its menu and
// balloons, and the owner of clipboard sharing through its TrayServices holder. It runs on the
// process's first thread (the UI thread); other threads reach it only by posting the tray
// window's messages, and received content waits in the services for the 50 ms timer.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/share_clipboard/tray_services.h"
#include "ui/about/about_dialog_win.h"
#include "ui/feedback/feedback_dialog_win.h"
#include "ui/first_launch/first_launch_reporter.h"
#include "ui/startup/startup_registration.h"
#include "ui/transfer_window/file_transfer_dialog_win.h"
#include "ui/tray/balloon_deadline.h"
#include "ui/tray/tray_icon_win.h"
#include "ui/updates/update_framework_api_win.h"
#include "ui/usage/feedback_prompt_state.h"
#include "ui/usage/usage_statistics.h"
#include "ui/web/web_service.h"

namespace Quillbay::UI {

// Windows ends a program without a visible window 5 s after WM_ENDSESSION; the stop order gets
// most of that, so that the process ends itself, its log flushed, before it is killed.
inline constexpr std::int64_t kEndSessionBudgetMs = 4000;

// What a test build changes about the tray; the program passes the defaults.
struct TrayOptions {
  Features::ShareClipboardOptions services;
  // Called on the UI thread once the services have started, before the message loop.
  std::function<void(Features::TrayServices&)> servicesStarted;
  // Told of each pairing question before the window opens, on the pairing thread.
  std::function<void(const std::wstring& deviceName, const std::wstring& code)> pairingRequested;
  // Where the web service, the website and the update feed are; none: the build's settings.
  std::optional<WebServiceSettings> webService;
  // Called on the UI thread right after the services stopped at the window's end.
  std::function<void()> servicesStopped;
  // When Windows ends the session: first the program's last log line, put on the disk at once;
  // then, once the stop order has run (or its time is up), the program's own end (the log
  // files flushed). The process may be ended once WM_ENDSESSION is answered, or 5 s after it.
  // Set by the program itself; each may run again after Run returns.
  std::function<void()> sessionEnding;
  std::function<void()> sessionEnded;
  // How long the stop order may take at the end of the session before the process ends
  // itself; the tests shorten it.
  std::chrono::milliseconds endSessionBudget{kEndSessionBudgetMs};
};

class TrayApplication {
 public:
  // Builds the members (the services' holder makes the service); starts nothing.
  explicit TrayApplication(TrayOptions options = {});
  // Removes the icon if the window still has it, destroys the icons; the services' holder
  // stops the service once more as it goes.
  ~TrayApplication();
  TrayApplication(const TrayApplication&) = delete;
  TrayApplication& operator=(const TrayApplication&) = delete;

  // Window, icons, Start at Login default, icon, services, timer, then the message loop. The
  // exit code: 1 when the window or the icons could not be made, else the WM_QUIT code (0).
  int Run(HINSTANCE instance);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool StartServices();
  void StartUpdates();
  void OnDestroy();
  void OnEndSession();
  // Adds the icon for the current state and tooltip; a failure is tried again from the timer.
  void AddTrayIcon();
  void OnTaskbarCreated();

  void UpdateTrayIcon();
  HICON StateIcon() const;  // The icon of the current connection state.
  void HideBalloon();
  void ShowReceivedNotifications();
  void UpdateFileStatus();
  void MaybeShowFeedbackPrompt();
  void ShowTrayMenu();
  void OnCommand(std::uint32_t commandId);
  void ToggleStartAtLogin();
  void ToggleNotifications();

  HWND window = nullptr;         // Null before Run makes it and again after WM_DESTROY.
  HINSTANCE instance = nullptr;  // The module whose icons the tray shows; set by Run.
  UINT taskbarCreated = 0;       // The Shell's "TaskbarCreated" message; 0 when unknown.
  StartupRegistration startup;
  // The web-service members come before the services, whose pairing callback posts through
  // usage, so that they outlive any callback.
  WebService web;
  UsageStatistics usage;
  FirstLaunchReporter firstLaunch;
  FeedbackPromptState feedbackPrompt;
  std::set<std::string> countedTransfers;  // Received transfers counted for the prompt.
  Features::TrayServices services;
  TrayOptions options;
  FileTransferDialog transferWindow;  // Received transfers and name clashes; lives on this thread.
  // After the services and the prompt state, which their callbacks reach.
  UpdateManager updates;
  FeedbackDialog feedback;
  AboutDialog about;
  std::vector<Features::TrayServices::Device> devices;      // The last list fetched.
  std::vector<Features::TrayServices::Device> menuDevices;  // What the open menu's ids index.
  std::wstring menuPeerName;
  std::wstring lastSummary;  // The file-transfer summary last written into the tooltip.
  bool showNotifications = false;
  BalloonDeadline balloon;
  std::uint32_t state = 0;  // The last connection state received.
  TrayIcons icons;
  std::wstring tooltip;  // The tooltip last given to the Shell: a state's or the summary.
  // GetTickCount64 value at which a failed NIM_ADD is tried again; 0 while the Shell has it.
  std::uint64_t iconRetryAt = 0;
};

}  // namespace Quillbay::UI
