#include "network/log/daily_log_writer.h"

#include <algorithm>
#include <stdexcept>

#include "network/log/debug_output.h"
#include "network/log/local_time.h"
#include "network/log/log.h"
#include "network/log/log_file_name.h"

namespace Quillbay::Network {
namespace {

// Windows codes used in diagnostics that have no system call behind them.
constexpr std::uint32_t kCodeDropped = 111;   // ERROR_BUFFER_OVERFLOW
constexpr std::uint32_t kCodeRefused = 5;     // ERROR_ACCESS_DENIED
constexpr std::uint32_t kCodeException = 29;  // ERROR_WRITE_FAULT

// Deadlines further out than this are clamped, so that adding the interval to the steady
// clock cannot overflow; a century is "never" for a flush timer.
constexpr auto kLongestWait = std::chrono::hours(24 * 365 * 100);

// The file name as 8-bit text, or empty when it holds anything outside ASCII (such a name
// can never be a log file name, and converting it could throw on Windows).
std::string AsciiFileName(const std::filesystem::path& path) {
  const std::filesystem::path fileName = path.filename();
  std::string name;
  for (const auto c : fileName.native()) {
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit == 0 || unit > 0x7F) return {};
    name += static_cast<char>(unit);
  }
  return name;
}

std::chrono::milliseconds Clamped(std::int64_t ms) {
  const auto wanted = std::chrono::milliseconds(ms);
  const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait);
  return wanted > longest ? longest : wanted;
}

// Absolute and lexically normal, without a trailing separator: pruning recognises its files
// by comparing their parent with the folder, and "Logs/" would never equal "Logs".
std::filesystem::path CanonicalFolder(const std::filesystem::path& folder) {
  std::filesystem::path normal = std::filesystem::absolute(folder).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

DailyLogWriter::DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs)
    : DailyLogWriter(std::move(folder), flushIntervalMs, MakeSystemLogFileSystem(), {}) {}

DailyLogWriter::DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs,
                               std::shared_ptr<LogFileSystem> files,
                               StorageErrorReport observerForTesting, DailyLogLimits limits)
    : folder(CanonicalFolder(folder)),
      flushIntervalMs(std::max<std::int64_t>(1, flushIntervalMs)),
      files(std::move(files)),
      observer(std::move(observerForTesting)),
      limits{std::max<std::int64_t>(1, limits.writeDelayMs), limits.maxDayFileBytes,
             limits.reserveBytes} {
  thread = std::thread([this] { Run(); });
}

DailyLogWriter::~DailyLogWriter() {
  try {
    Stop();
  } catch (...) {
    // Destroyed from its own thread: nothing more can be written safely.
    if (thread.joinable()) thread.detach();
  }
}

void DailyLogWriter::Stop() {
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_all();
  if (thread.joinable()) thread.join();
}

void DailyLogWriter::Run() {
  const auto interval = Clamped(flushIntervalMs);
  const auto writeDelay = Clamped(limits.writeDelayMs);
  std::unique_lock lock(mutex);
  auto nextFlush = std::chrono::steady_clock::now() + interval;
  while (!stop) {
    auto until = nextFlush;
    if (!pending.empty()) until = std::min(until, pendingSince + writeDelay);
    // Append wakes the thread when text arrives in an empty buffer, and Stop at any time.
    wake.wait_until(lock, until);
    if (stop) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextFlush) {
      WritePending(lock);
      nextFlush = std::chrono::steady_clock::now() + interval;
    } else if (!pending.empty() && now >= pendingSince + writeDelay) {
      WritePending(lock);
    }
  }
  WritePending(lock);
}

void DailyLogWriter::Append(std::chrono::system_clock::time_point time, std::string line,
                            LogLevel level) {
  std::unique_lock lock(mutex);
  if (stop) return;
  std::string day = FormatLocalTime(time, "%Y-%m-%d");
  const bool dayChanged = !currentDay.empty() && currentDay != day;
  if (dayChanged)
    WritePending(lock);  // The old day's text goes out before the new day's first line.
  if (line.size() > kMaxPendingBytes) {
    Report("oversized log line dropped", kCodeDropped);
    return;
  }
  DayRoom room = RoomOf(day);
  std::string text = Admit(day, room, std::move(line), level, time);
  if (pendingBytes + text.size() > kMaxPendingBytes) WritePending(lock);
  if (pendingBytes + text.size() > kMaxPendingBytes) {
    Report("log buffer full; new entry dropped", kCodeDropped);
    return;
  }
  // Stored again: the write above may have forgotten the day.
  rooms[day] = room;
  const bool wasEmpty = pending.empty();
  if (!text.empty()) {
    pendingBytes += text.size();
    pending[day] += text;
  }
  currentDay = std::move(day);
  if (level == kLogError || dayChanged) WritePending(lock);
  // Once per batch, not per line: the thread then writes the batch a write delay later.
  if (wasEmpty && !pending.empty()) {
    pendingSince = std::chrono::steady_clock::now();
    wake.notify_all();
  }
}

DailyLogWriter::DayRoom& DailyLogWriter::RoomOf(const std::string& day) {
  const auto [found, added] = rooms.try_emplace(day);
  DayRoom& room = found->second;
  if (added) {
    // A file that an earlier run filled past a limit said so then.
    room.bytes = files->SizeOf(folder / LogFileName(day));
    room.full = room.bytes > limits.maxDayFileBytes;
    room.closed = room.bytes > limits.maxDayFileBytes + limits.reserveBytes;
  }
  return room;
}

std::string DailyLogWriter::Admit(const std::string& day, DayRoom& room, std::string&& line,
                                  LogLevel level,
                                  std::chrono::system_clock::time_point time) const {
  if (room.closed) return {};
  const std::uint64_t limit = limits.maxDayFileBytes;
  std::string text;
  if (!room.full && room.bytes + line.size() > limit) {
    room.full = true;
    room.closed = limits.reserveBytes == 0;
    std::string notice = "log file of " + day + " reached its size limit of " +
                         std::to_string(limit) + " bytes; later lines of that day are dropped";
    if (!room.closed) {
      notice += ", but for warnings and errors within a reserve of " +
                std::to_string(limits.reserveBytes) + " bytes";
    }
    text = FormatLogLine("LogStorage", notice, time, kLogWarning);
  }
  // The lines that say a limit was reached may pass it: they are not counted.
  const bool reserved = level == kLogWarning || level == kLogError;
  if (!room.full ||
      (reserved && !room.closed && room.bytes + line.size() <= limit + limits.reserveBytes)) {
    room.bytes += line.size();
    text += line;
  } else if (reserved && !room.closed) {
    room.closed = true;
    text += FormatLogLine("LogStorage",
                          "log file of " + day + " used up its reserve of " +
                              std::to_string(limits.reserveBytes) +
                              " bytes for warnings and errors; later lines of that day are "
                              "dropped",
                          time, kLogWarning);
  }
  return text;
}

bool DailyLogWriter::FlushForTesting() {
  std::unique_lock lock(mutex);
  return WritePending(lock);
}

bool DailyLogWriter::WritePending(std::unique_lock<std::mutex>& lock) {
  // The files are written without the buffer's mutex, so that a slow disk (each write ends in
  // a flush to the device) never holds up the threads that log meanwhile. The file mutex comes
  // first: the batches go out in the order they were taken.
  lock.unlock();
  std::unique_lock fileLock(fileMutex);
  lock.lock();
  std::map<std::string, std::string> batch;
  batch.swap(pending);
  std::uint64_t taken = 0;
  for (const auto& [day, text] : batch) taken += text.size();
  lock.unlock();

  const bool written = WriteBatch(batch);

  lock.lock();
  // What could not be written goes back before what came meanwhile; it stays counted, so the
  // buffer's bound holds across the write.
  std::uint64_t left = 0;
  for (auto& [day, text] : batch) {
    if (text.empty()) continue;
    left += text.size();
    pending[day].insert(0, text);
  }
  pendingBytes = pendingBytes - std::min(pendingBytes, taken) + left;
  // A day forgotten here has all its text on disk: its file's size is right when it is read
  // again.
  std::erase_if(rooms, [&](const auto& room) {
    return room.first != currentDay && pending.count(room.first) == 0;
  });
  // Text that could not be written waits a write delay again, not a busy moment.
  if (!pending.empty()) pendingSince = std::chrono::steady_clock::now();
  return written && left == 0;
}

bool DailyLogWriter::WriteBatch(std::map<std::string, std::string>& batch) {
  try {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      Report("create log directory", static_cast<std::uint32_t>(error.value()));
      return false;
    }
    bool failed = false;
    const StorageErrorReport report = [&](const char* operation, std::uint32_t code) {
      failed = true;
      Report(operation, code);
    };
    for (auto& [day, text] : batch) {
      const std::filesystem::path path = folder / LogFileName(day);
      if (files->Inspect(path) == LogFileSystem::Target::kRefused) {
        report("refuse non-regular log target", kCodeRefused);
        continue;
      }
      text.erase(0, files->Append(path, text, report));
    }
    PruneOldLogs();
    return !failed;
  } catch (...) {
    Report("log storage exception", kCodeException);
    return false;
  }
}

void DailyLogWriter::PruneOldLogs() {
  std::error_code error;
  std::vector<std::filesystem::path> logs;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    if (path.parent_path() == folder && IsLogFileName(AsciiFileName(path)) &&
        files->Inspect(path) == LogFileSystem::Target::kRegular) {
      logs.push_back(path);
    }
  }
  if (error) {
    Report("enumerate logs", static_cast<std::uint32_t>(error.value()));
    return;
  }
  std::sort(logs.begin(), logs.end());
  for (std::size_t i = 0; i + kKeptLogFiles < logs.size(); ++i) {
    std::uint32_t code = 0;
    if (!files->Remove(logs[i], code)) {
      Report("remove oldest log", code);
      return;
    }
  }
}

std::vector<std::filesystem::path> DailyLogWriter::CopyLogFilesTo(
    const std::filesystem::path& destination) {
  std::unique_lock lock(mutex);
  if (!WritePending(lock)) throw std::runtime_error("Could not write all pending logs.");
  lock.unlock();
  const std::lock_guard fileLock(fileMutex);
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = AsciiFileName(entry.path());
    if (!IsLogFileName(name)) continue;
    const LogFileSystem::Target target = files->Inspect(entry.path());
    if (target == LogFileSystem::Target::kUnavailable) {
      throw std::runtime_error("Could not inspect a log file.");
    }
    if (target == LogFileSystem::Target::kRefused) continue;
    const std::filesystem::path copy = destination / name;
    std::filesystem::copy_file(entry.path(), copy);
    copies.push_back(copy);
  }
  std::sort(copies.begin(), copies.end());
  if (copies.empty()) throw std::runtime_error("No log files are available to attach.");
  return copies;
}

void DailyLogWriter::Report(const char* operation, std::uint32_t code) {
  ReportStorageError(operation, code);
  if (observer) observer(operation, code);
}

void DailyLogWriter::ReportStorageError(const char* operation, std::uint32_t code) noexcept {
  try {
    WriteDebugOutputBytes(FormatLogLine("LogStorage",
                                        std::string(operation) + " error=" + std::to_string(code),
                                        std::chrono::system_clock::now(), kLogError));
  } catch (...) {
  }
}

}  // namespace Quillbay::Network
