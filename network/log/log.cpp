#include "network/log/log.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "network/base/control_escape.h"
#include "network/base/last_error.h"
#include "network/base/text_encoding.h"
#include "network/log/daily_log_writer.h"
#include "network/log/debug_output.h"
#include "network/log/local_time.h"
#include "network/log/log_fold.h"

namespace Quillbay::Network {
namespace {

// The writer's hourly flush and pruning; ordinary lines reach the disk within its write delay.
constexpr std::int64_t kFileFlushIntervalMs = 3'600'000;

struct LogState {
  std::mutex mutex;                        // Guards writer; serialises every line.
  std::shared_ptr<DailyLogWriter> writer;  // Empty while file logging is off.
  bool exitHookRegistered = false;
};

// Never destroyed: threads may log while static objects are being torn down at exit.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

void ReleaseWriterAtExit() { DisableFileLogging(); }

const char* LevelMarker(LogLevel level) {
  if (level == kLogError) return "][ERROR] ";
  if (level == kLogWarning) return "][WARN] ";
  return "][INFO] ";
}

}  // namespace

std::string FormatLogLine(const char* tag, const std::string& message,
                          std::chrono::system_clock::time_point time, LogLevel level) {
  std::string line;
  line.reserve(message.size() + 64);
  line += '[';
  line += FormatLocalTime(time, "%m-%d %H:%M:%S");
  line += "] [Quillbay Clipboard][";
  line += (tag != nullptr && *tag != '\0') ? tag : "Network";
  line += LevelMarker(level);
  line += EscapeControlCharacters(message);
  line += "\r\n";
  return line;
}

void Log(const char* tag, const std::string& message, LogLevel level) noexcept {
  LastErrorKeeper keepLastError;
  // Before this line, and outside the log's mutex: the counts are lines of their own.
  WriteDueLogFoldCounts();
  try {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    const auto now = std::chrono::system_clock::now();
    std::string line = FormatLogLine(tag, message, now, level);
    WriteDebugOutput(line);
    if (state.writer) state.writer->Append(now, std::move(line), level);
  } catch (...) {
    // Logging must never fail its caller; the line is lost.
  }
}

void LogWide(const char* tag, const std::wstring& message, LogLevel level) noexcept {
  LastErrorKeeper keepLastError;
  std::string utf8;
  try {
    utf8 = WideToUtf8Replacing(message);
  } catch (...) {
  }
  Log(tag, utf8, level);
}

void EnableFileLogging(const std::filesystem::path& folder) noexcept {
  LastErrorKeeper keepLastError;
  bool failed = false;
  try {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.writer) return;
    if (!state.exitHookRegistered) {
      state.exitHookRegistered = std::atexit(ReleaseWriterAtExit) == 0;
    }
    state.writer = std::make_shared<DailyLogWriter>(folder, kFileFlushIntervalMs);
  } catch (...) {
    failed = true;
  }
  if (failed) Log("LogStorage", "could not initialize file logging", kLogError);
}

void DisableFileLogging() noexcept {
  LastErrorKeeper keepLastError;
  std::shared_ptr<DailyLogWriter> writer;
  try {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    writer = std::move(state.writer);
  } catch (...) {
    return;
  }
  if (!writer) return;
  try {
    writer->Stop();
  } catch (...) {
    // Stop throws only when called from the writer's own thread, which never logs through here.
  }
}

std::vector<std::filesystem::path> CopyLogFilesTo(const std::filesystem::path& destination) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.writer) throw std::runtime_error("File logging is not available.");
  return state.writer->CopyLogFilesTo(destination);
}

}  // namespace Quillbay::Network
