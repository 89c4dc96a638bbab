// Win32: GetFileAttributesW, GetFileInformationByHandle for the facts,
// GetFinalPathNameByHandleW for the path.
#include <windows.h>

#include <vector>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/file_information.h"

namespace Quillbay::Components::Files {
namespace {

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

}  // namespace

Result<std::uint32_t> QueryPathAttributes(const std::wstring& path, const char* label) {
  const DWORD attributes = GetFileAttributesW(ExtendedLengthPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return MakeLastFileSystemError(label);
  return std::uint32_t{attributes};
}

Result<FileInformation> QueryFileInformation(const UniqueHandle& handle) {
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(ToWin32Handle(handle), &facts)) {
    return MakeLastFileSystemError("file information");
  }
  FileInformation information;
  information.attributes = facts.dwFileAttributes;
  information.lastWriteTime =
      Join(facts.ftLastWriteTime.dwHighDateTime, facts.ftLastWriteTime.dwLowDateTime);
  information.size = Join(facts.nFileSizeHigh, facts.nFileSizeLow);
  information.volume = facts.dwVolumeSerialNumber;
  information.fileIndex = Join(facts.nFileIndexHigh, facts.nFileIndexLow);
  information.numberOfLinks = facts.nNumberOfLinks;
  return information;
}

std::string FinalPathText(const UniqueHandle& handle) {
  const std::string unavailable = "<unavailable>";
  const HANDLE file = ToWin32Handle(handle);
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, 0);
  if (needed == 0) return unavailable;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), needed, 0);
  if (length == 0 || length >= needed) return unavailable;
  std::string text = Utf16ToUtf8(std::wstring(buffer.data(), length));
  return text.empty() ? unavailable : text;
}

}  // namespace Quillbay::Components::Files
