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

void StartFileLogging() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    Network::Log(kTag, "log directory unavailable", Network::kLogError);
    return;
  }
  Network::EnableFileLogging(std::filesystem::path(folder) / L"QuillbayClipboard" / L"Logs");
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
    StartFileLogging();
    Network::LogWide(kTag, FormatStartupLine(GetExecutablePath()));
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Once: when Windows ends the session the tray runs it from WM_ENDSESSION, and the process
    // may not live to see Run return.
    bool ended = false;
    const auto end = [&ended] {
      if (std::exchange(ended, true)) return;
      Network::Log(kTag, "application stopped");
      Network::DisableFileLogging();
    };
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
