// Win32: SHGetFolderPathW(CSIDL_LOCAL_APPDATA, SHGFP_TYPE_CURRENT).
#include <windows.h>
#include <shlobj.h>

#include "network/base/app_data_folder.h"

namespace Quillbay {

std::optional<std::filesystem::path> LocalAppDataFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)) ||
      buffer[0] == L'\0') {
    return std::nullopt;
  }
  return std::filesystem::path(buffer);
}

}  // namespace Quillbay
