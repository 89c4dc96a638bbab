// Win32: the tray's hidden window, its message loop, timer, icon, balloons and menu.
#include <windows.h>

#include "ui/app/tray_application_win.h"

#include <system_error>
#include <utility>

#include "network/base/text_encoding.h"
#include "network/log/log.h"
#include "resources/resource_ids.h"
#include "ui/apartment/single_threaded_apartment_win.h"
#include "ui/app/executable_path.h"
#include "ui/app/stop_deadline.h"
#include "ui/app/version.h"
#include "ui/bug_report/bug_report.h"
#include "ui/bug_report/bug_report_win.h"
#include "ui/pairing/pairing_confirmation_win.h"
#include "ui/tray/notification_setting.h"
#include "ui/tray/received_batch.h"
#include "ui/tray/transfers_finished.h"
#include "ui/tray/tray_icon_look.h"
#include "ui/tray/tray_menu_model.h"
#include "ui/tray/tray_menu_win.h"
#include "ui/tray/tray_window_win.h"
#include "ui/updates/update_config.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "App";
// How often a NIM_ADD that failed (an Explorer not ready at login, or too busy to answer) is
// tried again, besides at once when the Shell says its taskbar is there.
constexpr std::uint64_t kIconRetryMs = 2000;

std::vector<MenuDevice> ToMenuDevices(const std::vector<Features::TrayServices::Device>& list) {
  std::vector<MenuDevice> menu;
  menu.reserve(list.size());
  for (const Features::TrayServices::Device& device : list) {
    menu.push_back(
        {Utf8ToWide(device.id), device.name, device.available, device.connected, device.session});
  }
  return menu;
}

// A received item or a converted image is written as soon as the UI thread gets the message,
// not on the next tick.
Features::ShareClipboardOptions WithClipboardWake(Features::ShareClipboardOptions options) {
  if (!options.wakeUi) {
    options.wakeUi = [](void* target) {
      PostMessageW(static_cast<HWND>(target), kClipboardWorkMessage, 0, 0);
    };
  }
  return options;
}

}  // namespace

TrayApplication::TrayApplication(TrayOptions trayOptions)
    : web(trayOptions.webService ? *trayOptions.webService : BuildWebServiceSettings()),
      usage(nullptr, Components::UserRegistryKey::ProgramKey(), web),
      firstLaunch(RegistryFirstLaunchDependencies(Components::UserRegistryKey::ProgramKey()), web),
      feedbackPrompt(Components::UserRegistryKey::ProgramKey()),
      services(WithClipboardWake(std::move(trayOptions.services))),
      options(std::move(trayOptions)),
      updates(LoadUpdateFrameworkApi()),
      feedback([this] { feedbackPrompt.MarkShown(); }, nullptr, web),
      about(
          nullptr,
          [this](HWND) -> std::wstring {
            if (updates.CheckForUpdates()) return {};
            Network::LogWide(kTag, L"update check unavailable: " + updates.Status());
            return updates.Status();
          },
          // Runs on the report's own thread: it holds copies, never the tray.
          [recipient = web.SupportAddress()](HWND owner) {
            return BugReport::Run(owner, kVersionText, recipient);
          },
          [this](HWND owner) {
            if (!feedback.Show(owner)) Network::Log(kTag, "could not open the Feedback window");
          },
          web.Website(), kVersionText) {}

TrayApplication::~TrayApplication() {
  if (window != nullptr) {
    // Run ended before WM_DESTROY (a failed start): the window must not call into a gone tray.
    TrayIcon(window).Remove();
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    window = nullptr;
  }
  DestroyTrayIcons(icons);
}

int TrayApplication::Run(HINSTANCE module) {
  // Before anything that may reach the Shell or a COM server: ShellExecuteW (the website) needs
  // the thread that calls it in a single-threaded apartment.
  const SingleThreadedApartment apartment;
  instance = module;
  if (!RegisterTrayWindowClass(instance, &TrayApplication::WindowProc)) return 1;
  if (CreateTrayWindow(instance, this) == nullptr) return 1;  // WM_NCCREATE set `window`.
  taskbarCreated = TaskbarCreatedMessage(window);

  icons = LoadTrayIcons(instance);
  if (icons.idle == nullptr || icons.connected == nullptr) {
    Network::Log(kTag, "failed to load system tray icons");
    return 1;
  }
  showNotifications = ReadShowNotifications(kApplicationKeyPath);
  // An e-mail program may still have read a report's copies when the program ended.
  BugReport::RemoveReportFolders();
  const std::uint32_t startupResult = startup.Initialize(GetExecutablePath());
  Network::Log(kTag, "Start at Login initialization result=" +
                         std::to_string(static_cast<std::int32_t>(startupResult)));

  tooltip = TrayIconLookFor(state).tooltip;
  AddTrayIcon();
  try {
    firstLaunch.Start();
  } catch (const std::system_error& error) {
    Network::Log("Usage", std::string("first-launch reporter not started: ") + error.what(),
                 Network::kLogError);
  }

  if (!StartServices()) {
    Network::Log(kTag, "failed to start clipboard or network services");
  } else if (options.servicesStarted) {
    options.servicesStarted(services);
  }
  StartUpdates();
  SetTimer(window, kTrayTimerId, kTrayTimerMs, nullptr);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The About and Feedback windows come first, then the file-transfer window; the first that
    // takes a message consumes it.
    if (about.PreTranslateMessage(message) || feedback.PreTranslateMessage(message) ||
        transferWindow.PreTranslateMessage(message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// A refusal (no update host configured, for one) shows only in the manager's status, which a
// check from the About window logs.
void TrayApplication::StartUpdates() {
  const std::optional<std::wstring> feed = web.Url(kUpdateFeedPath);
  const UpdateManager::Config config{kVersionText, feed ? WideToUtf8(*feed) : std::string(),
                                     kUpdatePublicKey};
  // Asked on the framework's thread; the transfer rows are copied under the services' locks.
  updates.Start(reinterpret_cast<UpdateWindow>(window), kQuitRequestedMessage, config,
                [this] { return AllTransfersFinished(services.Transfers()); });
}

bool TrayApplication::StartServices() {
  const HWND target = window;
  auto pairingRequested = options.pairingRequested;
  return services.Start(
      target, [target] { PostMessageW(target, kDevicesChangedMessage, 0, 0); },
      [target](Components::ConnectionState newState, const std::wstring&) {
        PostMessageW(target, kStateChangedMessage, static_cast<WPARAM>(newState), 0);
      },
      [target, pairingRequested](const std::wstring& name, const std::wstring& code,
                                 bool identityChanged,
                                 const Components::PairingWithdrawal& withdrawal) {
        if (pairingRequested) pairingRequested(name, code);
        return ConfirmPairing(target, name, code, identityChanged, withdrawal);
      },
      [this] { usage.PostPairingSuccess(); });
}

LRESULT CALLBACK TrayApplication::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* tray = static_cast<TrayApplication*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
    tray->window = hwnd;
  }
  auto* tray = reinterpret_cast<TrayApplication*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (tray == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  const LRESULT result = GuardedWindowCall(
      hwnd, message, 0, [&] { return tray->HandleMessage(message, wParam, lParam); });
  // A stop order that failed half way still ends the loop, so that the program quits in order
  // from there rather than running on without its window.
  if (message == WM_DESTROY && tray->window != nullptr) {
    tray->window = nullptr;
    PostQuitMessage(0);
  }
  return result;
}

LRESULT TrayApplication::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (taskbarCreated != 0 && message == taskbarCreated) {
    OnTaskbarCreated();
    return 0;
  }
  switch (message) {
    case kTrayIconMessage:
      if (TrayEventOpensMenu(lParam)) ShowTrayMenu();
      return 0;
    case kDevicesChangedMessage:
      devices = services.Devices();
      UpdateTrayIcon();
      return 0;
    case kStateChangedMessage:
      state = static_cast<std::uint32_t>(wParam & 0xFFFFFFFFu);
      if (state == 3) usage.PostDailyUsage();  // Connected.
      UpdateTrayIcon();
      return 0;
    case kQuitRequestedMessage:
      DestroyWindow(window);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (iconRetryAt != 0 && GetTickCount64() >= iconRetryAt) AddTrayIcon();
      services.OnTimer();
      ShowReceivedNotifications();
      UpdateFileStatus();
      return 0;
    case WM_CLIPBOARDUPDATE:
      services.OnClipboardUpdate();
      return 0;
    case kClipboardWorkMessage:
      services.OnTimer();  // The clipboard part of a tick; balloons stay with the timer.
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_ENDSESSION:
      if (wParam != FALSE) OnEndSession();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TrayApplication::OnDestroy() {
  // The pairing window first: stopping the services waits for its thread, which needs this
  // one to take the owner's re-enabling.
  ClosePairingWindows();
  firstLaunch.Stop();
  updates.Stop();
  // The services before the timer: a tick must not find them half stopped.
  services.Stop();
  if (options.servicesStopped) options.servicesStopped();
  KillTimer(window, kTrayTimerId);
  TrayIcon(window).Remove();
  window = nullptr;
  PostQuitMessage(0);
}

// Logoff, shutdown or Restart Manager: the process may be ended as soon as this message is
// answered, and is 5 s after it, so nothing may wait for the message loop. The last log line
// goes first; the window's end then runs the whole stop order (transfers in progress clean
// their staging folders up), bounded by what Windows allows: what cannot finish in time is left
// to the next start's sweep, which removes staging folders no transfer holds.
void TrayApplication::OnEndSession() {
  if (options.sessionEnding) options.sessionEnding();
  {
    const StopDeadline deadline(options.endSessionBudget, [] {
      // The stop order is stuck past its time: the process ends itself now, as Windows would a
      // moment later, with its last line already on the disk.
      TerminateProcess(GetCurrentProcess(), 0);
    });
    if (window != nullptr) DestroyWindow(window);
  }
  if (options.sessionEnded) options.sessionEnded();
}

HICON TrayApplication::StateIcon() const {
  return TrayIconLookFor(state).iconResource == QUILLBAY_ICON_CONNECTED ? icons.connected
                                                                        : icons.idle;
}

void TrayApplication::AddTrayIcon() {
  const bool added = TrayIcon(window).Add(StateIcon(), tooltip);
  iconRetryAt = added ? 0 : GetTickCount64() + kIconRetryMs;
}

// Explorer made its taskbar afresh (it restarted, or the primary display's DPI changed): the icon
// is gone from it, and the display may have another scale.
void TrayApplication::OnTaskbarCreated() {
  TrayIcons fresh = LoadTrayIcons(instance);
  TrayIcons old;
  if (fresh.idle != nullptr && fresh.connected != nullptr) {
    old = std::exchange(icons, fresh);
  } else {
    old = fresh;  // The icons already loaded serve on.
  }
  balloon.Hidden();
  AddTrayIcon();
  DestroyTrayIcons(old);
}

void TrayApplication::UpdateTrayIcon() {
  tooltip = TrayIconLookFor(state).tooltip;
  TrayIcon(window).SetIconAndTooltip(StateIcon(), tooltip);
}

void TrayApplication::HideBalloon() {
  TrayIcon(window).HideBalloon();
  balloon.Hidden();
}

void TrayApplication::ShowReceivedNotifications() {
  if (balloon.IsDue(GetTickCount64())) HideBalloon();
  const std::vector<std::uint32_t> kinds = services.TakeReceivedNotifications();
  for (const std::uint32_t kind : kinds) {
    usage.RecordRemoteClipboardUpdate();
    if (kind == 0 || kind == 1) MaybeShowFeedbackPrompt();  // Text or image; files count below.
  }
  if (kinds.empty()) return;
  const ReceivedBatch batch =
      SummarizeReceivedBatch(kinds, services.LastPeerName(), showNotifications);
  if (!batch.balloonText) return;
  TrayIcon(window).ShowBalloon(*batch.balloonText);
  balloon.Shown(GetTickCount64());
}

void TrayApplication::MaybeShowFeedbackPrompt() {
  if (!feedbackPrompt.RecordSuccessfulReceive()) return;
  Network::Log("Feedback", "showing one-time prompt after 10 successful receives");
  if (!feedback.Show(nullptr)) {
    Network::Log("Feedback", "could not open feedback window", Network::kLogError);
  }
}

void TrayApplication::UpdateFileStatus() {
  std::vector<Features::TransferStatus> rows = services.Transfers();
  for (const Features::TransferStatus& row : rows) {
    if (!row.sending && row.phase == Features::TransferPhase::kCompleted &&
        countedTransfers.insert(row.transferId).second) {
      MaybeShowFeedbackPrompt();
    }
  }
  transferWindow.Update(
      std::move(rows), services.LastPeerName(),
      [this](const std::string& transferId) { services.CancelTransfer(transferId); },
      services.PendingConflict(),
      [this](const std::string& requestId, Features::FileConflictDecision decision) {
        services.ResolveConflict(requestId, decision);
      });
  std::wstring summary = services.TransferSummary();
  if (summary == lastSummary) return;
  lastSummary = std::move(summary);
  tooltip = lastSummary;
  TrayIcon(window).SetTooltip(tooltip);
}

void TrayApplication::ShowTrayMenu() {
  devices = services.Devices();
  menuDevices = devices;
  menuPeerName = services.LastPeerName();
  TrayMenuInput input;
  input.devices = ToMenuDevices(menuDevices);
  bool enabled = false;
  if (startup.IsEnabled(enabled) == 0) input.startAtLogin = enabled;
  input.showNotifications = showNotifications;
  ShowTrayPopupMenu(window, BuildTrayMenu(input));
}

void TrayApplication::OnCommand(std::uint32_t commandId) {
  const TrayCommand command = DecodeTrayCommand(commandId, ToMenuDevices(menuDevices));
  switch (command.kind) {
    case TrayCommandKind::kQuit:
      DestroyWindow(window);
      break;
    case TrayCommandKind::kStartAtLogin:
      ToggleStartAtLogin();
      break;
    case TrayCommandKind::kNotifications:
      ToggleNotifications();
      break;
    case TrayCommandKind::kConnect:
      services.ConnectDevice(menuDevices[command.deviceIndex]);
      break;
    case TrayCommandKind::kDisconnect:
      services.DisconnectSession(menuDevices[command.deviceIndex].session);
      break;
    case TrayCommandKind::kAbout:
      if (!about.Show()) Network::Log(kTag, "could not open the About window");
      break;
    case TrayCommandKind::kNone:
      break;
  }
}

void TrayApplication::ToggleStartAtLogin() {
  bool enabled = false;
  std::uint32_t error = startup.IsEnabled(enabled);
  if (error == 0) error = startup.SetEnabled(!enabled, GetExecutablePath());
  Network::Log(kTag, StartAtLoginChangeLogLine(error, enabled));
  if (error != 0) {
    MessageBoxW(window, StartAtLoginErrorText(error).c_str(), L"Quillbay Clipboard", MB_ICONERROR);
  }
}

void TrayApplication::ToggleNotifications() {
  showNotifications = !showNotifications;
  if (!showNotifications) HideBalloon();
  if (!SaveShowNotifications(kApplicationKeyPath, showNotifications)) {
    Network::Log(kTag, "could not save the clipboard notification setting");
  }
}

}  // namespace Quillbay::UI
