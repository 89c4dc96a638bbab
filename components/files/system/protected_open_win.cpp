// Win32: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT (the link itself, never its target) and
// FILE_FLAG_BACKUP_SEMANTICS (folders too), shared for reading only.
#include <windows.h>

#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/file_information.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> OpenProtectedFile(const std::wstring& path, std::uint32_t access,
                                       bool expectDirectory) {
  UniqueHandle handle = AdoptWin32Handle(CreateFileW(
      ExtendedLengthPath(path).c_str(), ToWin32Access(access), FILE_SHARE_READ, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.IsOpen()) return MakeLastFileSystemError("open protected file");
  Result<FileInformation> information = QueryFileInformation(handle);
  if (information.error) return std::move(*information.error);
  Result<bool> placeholder = CloudFiles::QueryAttributes(handle);
  if (placeholder.error) return std::move(*placeholder.error);

  const DWORD attributes = information.value->attributes;
  const bool reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((reparsePoint && !*placeholder.value) || directory != expectDirectory ||
      GetFileType(ToWin32Handle(handle)) != FILE_TYPE_DISK) {
    return Error(ErrorCode::kInvalidName, "unsupported file or reparse point");
  }
  return handle;
}

}  // namespace Quillbay::Components::Files
