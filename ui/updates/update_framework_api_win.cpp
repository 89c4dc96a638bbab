// Win32: the update framework's exports, imported by name from WinSparkle.dll through the
// import library that the build makes from win_sparkle.def. Only the tray program refers to
// this file, so other programs of the build do not need the DLL.
#include <windows.h>

#include "ui/updates/update_framework_api_win.h"

extern "C" {
__declspec(dllimport) void __cdecl win_sparkle_set_app_details(const wchar_t* companyName,
                                                               const wchar_t* appName,
                                                               const wchar_t* appVersion);
__declspec(dllimport) void __cdecl win_sparkle_set_appcast_url(const char* url);
__declspec(dllimport) int __cdecl win_sparkle_set_eddsa_public_key(const char* publicKey);
__declspec(dllimport) void __cdecl win_sparkle_set_can_shutdown_callback(int (*callback)());
__declspec(dllimport) void __cdecl win_sparkle_set_shutdown_request_callback(void (*callback)());
__declspec(dllimport) void __cdecl win_sparkle_init();
__declspec(dllimport) void __cdecl win_sparkle_cleanup();
__declspec(dllimport) void __cdecl win_sparkle_check_update_with_ui();
}

namespace Quillbay::UI {

UpdateFrameworkApi DefaultUpdateFrameworkApi() {
  return {&win_sparkle_set_app_details,
          &win_sparkle_set_appcast_url,
          &win_sparkle_set_eddsa_public_key,
          &win_sparkle_set_can_shutdown_callback,
          &win_sparkle_set_shutdown_request_callback,
          &win_sparkle_init,
          &win_sparkle_cleanup,
          &win_sparkle_check_update_with_ui};
}

}  // namespace Quillbay::UI
