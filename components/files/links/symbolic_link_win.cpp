// Win32: the link is opened as a reparse point (CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT)
// and its reparse data read with FSCTL_GET_REPARSE_POINT; CreateSymbolicLinkW makes links,
// without administrator rights where Developer Mode allows it.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <vector>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/links/reparse_data.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/system/extended_path.h"

namespace Quillbay::Components::Files {
namespace {

// SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE; systems before it reject the flag with
// ERROR_INVALID_PARAMETER.
constexpr DWORD kAllowUnprivilegedCreate = 0x2;

}  // namespace

Result<ReparseTarget> ReadSymbolicLink(const std::wstring& path, std::uint32_t access) {
  UniqueHandle link = AdoptWin32Handle(CreateFileW(
      ExtendedLengthPath(path).c_str(), ToWin32Access(access), FILE_SHARE_READ, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link.IsOpen()) return MakeLastFileSystemError("open symbolic link");
  const HANDLE handle = ToWin32Handle(link);
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return MakeLastFileSystemError("symbolic link attributes");
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      info.ReparseTag != IO_REPARSE_TAG_SYMLINK || GetFileType(handle) != FILE_TYPE_DISK) {
    return Error(ErrorCode::kInvalidName, "unsupported reparse point");
  }
  std::vector<std::uint8_t> data(kMaxReparseDataBytes);
  DWORD returned = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &returned, nullptr)) {
    return MakeLastFileSystemError("read symbolic link");
  }
  Result<std::u16string> target = ParseSymbolicLinkReparseData({data.data(), returned});
  if (target.error) return std::move(*target.error);
  return ReparseTarget{std::move(link), std::wstring(target.value->begin(), target.value->end())};
}

std::wstring NativeLinkTarget(std::wstring target) {
  std::replace(target.begin(), target.end(), L'/', L'\\');
  return target;
}

Result<void> MakeSymbolicLink(const std::wstring& linkPath, const std::wstring& target,
                              bool directory) {
  const DWORD kind = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Only the link's own path is absolute; the target stays relative, as it was checked.
  const std::wstring link = ExtendedLengthPath(linkPath);
  bool created =
      CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | kAllowUnprivilegedCreate) != 0;
  if (!created && GetLastError() == ERROR_INVALID_PARAMETER) {
    created = CreateSymbolicLinkW(link.c_str(), target.c_str(), kind) != 0;
  }
  if (!created) return MakeLastFileSystemError("create symbolic link");
  return {};
}

}  // namespace Quillbay::Components::Files
