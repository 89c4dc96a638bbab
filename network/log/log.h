#pragma once
// The process-wide log call. Every line goes to the debugger output (standard error on the
// host build) and, while file logging is on, to the daily log file. Logging never throws
// and leaves the thread's last error (errno on the host) as it found it, so it may sit
// between a failing system call and the read of its error code.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Quillbay::Network {

// 0 information, 1 warning, 2 error; every other value is written as information.
using LogLevel = std::uint32_t;
inline constexpr LogLevel kLogInfo = 0;
inline constexpr LogLevel kLogWarning = 1;
inline constexpr LogLevel kLogError = 2;

// Writes one line. `message` is UTF-8 and may hold any byte, NUL included.
// A null or empty tag logs as "Network".
void Log(const char* tag, const std::string& message, LogLevel level = kLogInfo) noexcept;

// Converts `message` from UTF-16 to UTF-8 (unpaired surrogates become U+FFFD) and logs it.
void LogWide(const char* tag, const std::wstring& message, LogLevel level = kLogInfo) noexcept;

// "[%m-%d %H:%M:%S] [Quillbay Clipboard][tag][LEVEL] message\r\n" in local time, with every
// control character inside the message escaped (EscapeControlCharacters): CR, LF and NUL as
// \r, \n and \0, so that a line never breaks and a peer's text never drives a terminal.
std::string FormatLogLine(const char* tag, const std::string& message,
                          std::chrono::system_clock::time_point time, LogLevel level);

// Starts the daily log writer for `folder` (created when the first line is written).
// Ignored while file logging is already on.
void EnableFileLogging(const std::filesystem::path& folder) noexcept;

// Stops the writer after a last flush. Lines logged meanwhile reach the debugger output only.
void DisableFileLogging() noexcept;

// Flushes, then copies every log file into `destination` (which must exist) and returns the
// copies' paths in ascending order. Throws std::runtime_error ("File logging is not
// available." when it is off) or std::filesystem::filesystem_error.
std::vector<std::filesystem::path> CopyLogFilesTo(const std::filesystem::path& destination);

}  // namespace Quillbay::Network
