// Windows: CopyFileW, which keeps the attributes and the last-write time, and the Shell told
// as Explorer tells it. SHChangeNotify reaches the change monitors registered in every process
// on Windows, and in this process alone under Wine.
#include <windows.h>
#include <shlobj.h>

#include "network/base/text_encoding.h"
#include "ui/console/console_paste.h"

namespace Quillbay::UI {
namespace {

namespace fs = std::filesystem;

void Notify(LONG event, const fs::path& path) {
  SHChangeNotify(event, SHCNF_PATHW, path.wstring().c_str(), nullptr);
}

}  // namespace

bool CopyFileAsExplorer(const fs::path& from, const fs::path& to, std::string& error) {
  if (!CopyFileW(from.wstring().c_str(), to.wstring().c_str(), FALSE)) {
    error = WideToUtf8Replacing(to.wstring()) + ": copy failed error=" +
            std::to_string(GetLastError());
    return false;
  }
  Notify(SHCNE_CREATE, to);
  return true;
}

void NotifyFolderMade(const fs::path& path) { Notify(SHCNE_MKDIR, path); }
void NotifyFolderUpdated(const fs::path& path) { Notify(SHCNE_UPDATEDIR, path); }

}  // namespace Quillbay::UI
