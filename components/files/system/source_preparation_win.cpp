// Win32: CreateFileW of the reparse point itself, sharing everything, for overlapped I/O.
#include <windows.h>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/source_preparation.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> OpenSourceForInspection(const std::wstring& path, const char* label) {
  UniqueHandle source = AdoptWin32Handle(CreateFileW(
      ExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!source.IsOpen()) return MakeLastFileSystemError(label);
  return source;
}

}  // namespace Quillbay::Components::Files
