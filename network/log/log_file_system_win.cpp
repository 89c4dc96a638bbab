// Win32: the log files are opened with FILE_FLAG_OPEN_REPARSE_POINT so that a reparse point
// planted under a log file's name is opened (and refused) itself rather than followed.
#include <windows.h>

#include <algorithm>

#include "network/log/log_file_system.h"

namespace Quillbay::Network {
namespace {

constexpr DWORD kRefusedAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

class Win32LogFileSystem final : public LogFileSystem {
 public:
  Target Inspect(const std::filesystem::path& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Target::kUnavailable;
    return (attributes & kRefusedAttributes) != 0 ? Target::kRefused : Target::kRegular;
  }

  std::uint64_t SizeOf(const std::filesystem::path& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & kRefusedAttributes) != 0) {
      return 0;
    }
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }

  std::size_t Append(const std::filesystem::path& path, std::string_view text,
                     const StorageErrorReport& report) override {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      report("open log", GetLastError());
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      report("inspect log", code);
      return 0;
    }
    if ((information.dwFileAttributes & kRefusedAttributes) != 0) {
      CloseHandle(file);
      report("refuse changed log target", ERROR_ACCESS_DENIED);
      return 0;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      report("seek log end", code);
      return 0;
    }
    std::size_t written = 0;
    while (written < text.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min(text.size() - written, kMaxLogWriteBytes));
      DWORD done = 0;
      if (!WriteFile(file, text.data() + written, chunk, &done, nullptr) || done == 0) {
        report("write log", GetLastError());
        break;
      }
      written += done;
    }
    if (!FlushFileBuffers(file)) report("flush log", GetLastError());
    CloseHandle(file);
    return written;
  }

  bool Remove(const std::filesystem::path& path, std::uint32_t& code) override {
    if (DeleteFileW(path.c_str())) return true;
    code = GetLastError();
    return false;
  }
};

}  // namespace

std::shared_ptr<LogFileSystem> MakeSystemLogFileSystem() {
  return std::make_shared<Win32LogFileSystem>();
}

}  // namespace Quillbay::Network
