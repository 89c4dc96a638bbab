// Win32: SetFilePointerEx, ReadFile, WriteFile, FlushFileBuffers, SetFileAttributesW,
// CreateFileW with CREATE_NEW and CreateDirectoryW.
#include <windows.h>

#include <algorithm>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/file_io.h"

namespace Quillbay::Components::Files {

Result<void> SeekFile(const UniqueHandle& file, std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(ToWin32Handle(file), position, nullptr, FILE_BEGIN)) {
    return MakeLastFileSystemError("seek");
  }
  return {};
}

Result<std::size_t> ReadFileSome(const UniqueHandle& file, std::span<std::uint8_t> buffer,
                                 const char* label) {
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  DWORD read = 0;
  if (!ReadFile(ToWin32Handle(file), buffer.data(), wanted, &read, nullptr)) {
    return MakeLastFileSystemError(label);
  }
  return std::size_t{read};
}

Result<void> WriteFileAll(const UniqueHandle& file, std::span<const std::uint8_t> bytes,
                          const char* label) {
  constexpr std::uint32_t kErrorHandleDiskFull = 39;
  while (!bytes.empty()) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(ToWin32Handle(file), bytes.data(), wanted, &written, nullptr)) {
      return MakeLastFileSystemError(label);
    }
    if (written == 0) return MakeWin32Error(label, kErrorHandleDiskFull);
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> FlushFile(const UniqueHandle& file, const char* label) {
  if (!FlushFileBuffers(ToWin32Handle(file))) return MakeLastFileSystemError(label);
  return {};
}

bool SetHiddenAttribute(const std::wstring& path) {
  return SetFileAttributesW(ExtendedLengthPath(path).c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

Result<UniqueHandle> CreateNewFile(const std::wstring& path, const char* label) {
  UniqueHandle file = AdoptWin32Handle(
      CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return MakeLastFileSystemError(label);
  return file;
}

Result<void> CreateNewDirectory(const std::wstring& path, const char* label) {
  if (!CreateDirectoryW(ExtendedLengthPath(path).c_str(), nullptr)) {
    return MakeLastFileSystemError(label);
  }
  return {};
}

}  // namespace Quillbay::Components::Files
