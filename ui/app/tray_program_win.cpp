// Win32: SHGetFolderPathW for the log folder and SetProcessDpiAwarenessContext.
#include <windows.h>

#include "ui/app/tray_program_win.h"

#include <shlobj.h>

#include <filesystem>
#include <utility>

#include "network/log/log.h"
#include "ui/app/executable_path.h"
#include "ui/app/single_instance_guard.h"
#include "ui/app/startup_line.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "App";

// The log folder, once file logging is on; empty when there is none.
std::filesystem::path StartFileLogging() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    Network::Log(kTag, "log directory unavailable", Network::kLogError);
    return {};
  }
  const std::filesystem::path logs = std::filesystem::path(folder) / L"QuillbayClipboard" / L"Logs";
  Network::EnableFileLogging(logs);
  return logs;
}

}  // namespace

int RunTrayProgram(HINSTANCE instance, TrayOptions options) {
  int exitCode = 0;
  {
    // Created first and gone last: the name is held through the whole tear-down.
    const SingleInstanceGuard guard(kTrayInstanceMutexName);
    if (guard.GetStatus() == SingleInstanceGuard::kAlreadyRunning) {
      Network::Log(kTag, "duplicate launch ignored; existing instance remains running");
      return 0;
    }
    if (guard.GetStatus() == SingleInstanceGuard::kFailed) {
      Network::Log(kTag,
                   "single-instance guard failed winError=" + std::to_string(guard.WinError()),
                   Network::kLogError);
      return 1;
    }
    const std::filesystem::path logs = StartFileLogging();
    Network::LogWide(kTag, FormatStartupLine(GetExecutablePath()));
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Once each. When Windows ends the session, the process may be ended before Run returns:
    // the tray then writes the last line first and puts it on the disk, runs its stop order
    // with the log still on, and flushes it once more at the end.
    bool stopped = false;
    const auto logStopped = [&stopped, &logs] {
      if (std::exchange(stopped, true)) return;
      Network::Log(kTag, "application stopped");
      // The writer's last flush; then on again for the lines of the stop order.
      Network::DisableFileLogging();
      if (!logs.empty()) Network::EnableFileLogging(logs);
    };
    bool ended = false;
    const auto end = [&] {
      if (std::exchange(ended, true)) return;
      logStopped();
      Network::DisableFileLogging();
    };
    options.sessionEnding = logStopped;
    options.sessionEnded = end;
    {
      TrayApplication tray(std::move(options));
      exitCode = tray.Run(instance);
    }
    end();
  }
  return exitCode;
}

}  // namespace Quillbay::UI
