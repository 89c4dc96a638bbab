// Win32: the update framework's exports, bound with LoadLibraryExW and GetProcAddress. A
// load-time import would keep the whole program from starting (STATUS_DLL_NOT_FOUND) when the
// DLL is missing or broken; bound at run time, only the update checks are lost.
#include <windows.h>

#include "ui/updates/update_framework_api_win.h"

#include <string>

#include "network/base/text_encoding.h"
#include "network/log/log.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "App";

void LogUnavailable(const wchar_t* dllName, const std::string& reason, DWORD error) {
  Network::Log(kTag,
               "update framework unavailable; update checks are off dll=\"" + WideToUtf8(dllName) +
                   "\" reason=" + reason + " winError=" + std::to_string(error),
               Network::kLogWarning);
}

// Binds `entry` to the export `name`; the first name missing is kept in `missing`.
template <typename Function>
void Bind(HMODULE module, const char* name, Function& entry, const char*& missing) {
  // GetProcAddress gives FARPROC; a cast through void (*)() is the one GCC accepts.
  entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (entry == nullptr && missing == nullptr) missing = name;
}

}  // namespace

std::optional<UpdateFrameworkApi> LoadUpdateFrameworkApi(const wchar_t* dllName) {
  // The program's folder alone: a WinSparkle.dll planted in the current folder or on PATH must
  // never run inside the program.
  const HMODULE module = LoadLibraryExW(dllName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (module == nullptr) {
    LogUnavailable(dllName, "not-loaded", GetLastError());
    return std::nullopt;
  }
  UpdateFrameworkApi api{};
  const char* missing = nullptr;
  Bind(module, "win_sparkle_set_app_details", api.setAppDetails, missing);
  Bind(module, "win_sparkle_set_appcast_url", api.setAppcastUrl, missing);
  Bind(module, "win_sparkle_set_eddsa_public_key", api.setEddsaPublicKey, missing);
  Bind(module, "win_sparkle_set_can_shutdown_callback", api.setCanShutdownCallback, missing);
  Bind(module, "win_sparkle_set_shutdown_request_callback", api.setShutdownRequestCallback,
       missing);
  Bind(module, "win_sparkle_init", api.init, missing);
  Bind(module, "win_sparkle_cleanup", api.cleanup, missing);
  Bind(module, "win_sparkle_check_update_with_ui", api.checkUpdateWithUi, missing);
  if (missing != nullptr) {
    LogUnavailable(dllName, std::string("missing-") + missing, ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return std::nullopt;
  }
  return api;
}

}  // namespace Quillbay::UI
