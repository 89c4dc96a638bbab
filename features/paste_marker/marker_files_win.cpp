// Win32: GetTempPathW, CreateFileW with CREATE_ALWAYS and the hidden attribute, CreateFileW on
// the object itself (FILE_FLAG_OPEN_REPARSE_POINT, FILE_FLAG_BACKUP_SEMANTICS for folders), and
// GetFileType. Every path goes to CreateFileW in the extended form: a paste into a folder deep
// enough to put its copy of the marker past MAX_PATH must still be recognised and cleaned up on a
// PC without the long-path policy.
#include <windows.h>

#include <vector>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/system/extended_path.h"
#include "features/paste_marker/marker_files.h"

namespace Quillbay::Components::Files {
namespace {

constexpr DWORD kTemporaryPathCharacters = 32768;

}  // namespace

std::optional<std::wstring> SystemTemporaryDirectory() {
  std::vector<wchar_t> buffer(kTemporaryPathCharacters);
  const DWORD length = GetTempPathW(kTemporaryPathCharacters, buffer.data());
  if (length == 0 || length >= kTemporaryPathCharacters) return std::nullopt;
  return std::wstring(buffer.data(), length);
}

Result<UniqueHandle> CreateHiddenFile(const std::wstring& path, const char* label) {
  UniqueHandle file = AdoptWin32Handle(CreateFileW(
      ExtendedLengthPath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file.IsOpen()) return MakeLastFileSystemError(label);
  // Over an existing file CREATE_ALWAYS may keep the old attributes (Wine 8 does), and the mark
  // is what makes a pasted copy recognisable: it is set through the handle when missing. Zero
  // times leave the file's times as they are.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(ToWin32Handle(file), FileBasicInfo, &basic, sizeof basic)) {
    return MakeLastFileSystemError(label);
  }
  if ((basic.FileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
    FILE_BASIC_INFO hidden{};
    hidden.FileAttributes = basic.FileAttributes | FILE_ATTRIBUTE_HIDDEN;
    if (!SetFileInformationByHandle(ToWin32Handle(file), FileBasicInfo, &hidden, sizeof hidden)) {
      return MakeLastFileSystemError(label);
    }
  }
  return file;
}

Result<UniqueHandle> OpenSharedObject(const std::wstring& path, bool forDelete, const char* label) {
  UniqueHandle object = AdoptWin32Handle(
      CreateFileW(ExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES | (forDelete ? DELETE : 0),
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!object.IsOpen()) return MakeLastFileSystemError(label);
  return object;
}

bool HasHiddenAttribute(const UniqueHandle&, const FileInformation& information) {
  return (information.attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool IsDiskObject(const UniqueHandle& handle) {
  return GetFileType(ToWin32Handle(handle)) == FILE_TYPE_DISK;
}

}  // namespace Quillbay::Components::Files
