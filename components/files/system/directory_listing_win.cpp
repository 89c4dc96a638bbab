// Win32: GetFileInformationByHandleEx with FileIdBothDirectoryRestartInfo, then
// FileIdBothDirectoryInfo until ERROR_NO_MORE_FILES, on the folder's own handle.
#include <windows.h>

#include <vector>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/system/directory_listing.h"

namespace Quillbay::Components::Files {
namespace {

// Room for many entries per call; each holds a name of at most 255 UTF-16 units.
constexpr DWORD kListingBufferBytes = 64 * 1024;

}  // namespace

Result<std::vector<std::filesystem::path>> ListDirectory(const UniqueHandle& directory) {
  std::vector<std::filesystem::path> names;
  // 8-byte elements keep the records, which start on 8-byte boundaries, aligned.
  std::vector<std::uint64_t> buffer(kListingBufferBytes / sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(ToWin32Handle(directory), request, buffer.data(),
                                      kListingBufferBytes)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) break;
      return MakeLastFileSystemError("enumerate source directory");
    }
    request = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (std::size_t offset = 0;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
      const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.emplace_back(name);
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }
  return names;
}

}  // namespace Quillbay::Components::Files
