// Win32: SetFileInformationByHandle with FileRenameInfo, ReplaceIfExists false and no root
// folder, so the new name is a whole path and a taken name fails with ERROR_ALREADY_EXISTS.
#include <windows.h>

#include <cstring>
#include <vector>

#include "components/files/handles/native_handle_win.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/file_rename.h"

namespace Quillbay::Components::Files {

std::uint32_t RenameNoReplace(UniqueHandle& file, const std::wstring& destinationPath) {
  const std::wstring destination = ExtendedLengthPath(destinationPath);
  const std::size_t nameBytes = destination.size() * sizeof(wchar_t);
  // 8-byte elements keep the record, which holds a handle, aligned.
  std::vector<std::uint64_t> buffer((sizeof(FILE_RENAME_INFO) + nameBytes) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, destination.data(), nameBytes);
  if (!SetFileInformationByHandle(ToWin32Handle(file), FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size() * 8))) {
    return GetLastError();
  }
  return 0;
}

}  // namespace Quillbay::Components::Files
