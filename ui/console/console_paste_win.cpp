// Windows: CopyFileW, which keeps the attributes and the last-write time, and a made folder told
// to the Shell as Explorer tells it. The file calls take absolute paths in the extended form, as
// Explorer's copy reaches folders past MAX_PATH.
#include <windows.h>
#include <shlobj.h>

#include "components/files/system/extended_path.h"
#include "network/base/text_encoding.h"
#include "ui/console/console_paste.h"

namespace Quillbay::UI {
namespace {

namespace fs = std::filesystem;

using Components::Files::ExtendedLengthPath;

// Only an absolute path takes the extended form; a relative one is made absolute first (and
// left as it is when the current folder cannot be read).
std::wstring Absolute(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path.wstring() : absolute.wstring();
}

// A folder opened for its times (a folder opens only with backup semantics); invalid on
// failure.
HANDLE OpenFolder(const fs::path& path, DWORD access) {
  return CreateFileW(ExtendedLengthPath(Absolute(path)).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool CopyFolderTime(const fs::path& from, const fs::path& to, std::string& error) {
  FILETIME written{};
  const HANDLE source = OpenFolder(from, FILE_READ_ATTRIBUTES);
  bool copied = source != INVALID_HANDLE_VALUE && GetFileTime(source, nullptr, nullptr, &written);
  DWORD code = copied ? ERROR_SUCCESS : GetLastError();
  if (source != INVALID_HANDLE_VALUE) CloseHandle(source);
  if (copied) {
    const HANDLE target = OpenFolder(to, FILE_WRITE_ATTRIBUTES);
    copied = target != INVALID_HANDLE_VALUE && SetFileTime(target, nullptr, nullptr, &written);
    code = copied ? ERROR_SUCCESS : GetLastError();
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  }
  if (!copied) {
    error = WideToUtf8Replacing(to.wstring()) +
            ": folder time not copied error=" + std::to_string(code);
  }
  return copied;
}

bool CopyFileAsExplorer(const fs::path& from, const fs::path& to, std::string& error) {
  if (!CopyFileW(ExtendedLengthPath(Absolute(from)).c_str(),
                 ExtendedLengthPath(Absolute(to)).c_str(), FALSE)) {
    error =
        WideToUtf8Replacing(to.wstring()) + ": copy failed error=" + std::to_string(GetLastError());
    return false;
  }
  return true;
}

void NotifyFolderMade(const fs::path& path) {
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, path.wstring().c_str(), nullptr);
}

}  // namespace Quillbay::UI
