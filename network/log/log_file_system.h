#pragma once
// The file operations of the daily log writer, kept narrow so that its buffering, day and
// pruning logic can be tested with injected failures. The system implementation appends
// with Win32 handle calls on Windows and with open(O_NOFOLLOW)/write/fsync on the host.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace Quillbay::Network {

// Receives one storage failure: the operation ("open log", "write log"...) and a system code.
using StorageErrorReport = std::function<void(const char* operation, std::uint32_t code)>;

class LogFileSystem {
 public:
  enum class Target {
    kUnavailable,  // Missing, or its attributes cannot be read.
    kRegular,      // Neither a directory nor a reparse point (symbolic link on the host).
    kRefused,      // A directory or a reparse point: never written, listed or copied.
  };

  virtual ~LogFileSystem() = default;

  virtual Target Inspect(const std::filesystem::path& path) = 0;

  // The file's size in bytes; 0 when it is missing or cannot be read.
  virtual std::uint64_t SizeOf(const std::filesystem::path& path) = 0;

  // Opens or creates the file without following a link, refuses it when it turned out to be
  // a directory or a link ("refuse changed log target", 5), and appends `text` at its end in
  // writes of at most 64 KiB, then flushes it to the device. Returns the bytes written from
  // the front of `text`; every failure along the way goes to `report`.
  virtual std::size_t Append(const std::filesystem::path& path, std::string_view text,
                             const StorageErrorReport& report) = 0;

  // Deletes the file; false with the system code on failure.
  virtual bool Remove(const std::filesystem::path& path, std::uint32_t& code) = 0;
};

std::shared_ptr<LogFileSystem> MakeSystemLogFileSystem();

// Largest single write: keeps one call's kernel work bounded.
inline constexpr std::size_t kMaxLogWriteBytes = 65536;

}  // namespace Quillbay::Network
