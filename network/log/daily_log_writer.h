#pragma once
// Keeps log lines in memory and appends them to one file per local day in the log folder,
// keeping the seven newest day files. Its own thread writes every flush interval; error
// lines, the first line of a new day and a line that would pass the 8 MiB buffer are written
// at once by the logging thread. Storage trouble is never reported to callers: it becomes a
// "LogStorage" diagnostic on the debugger output.
//
// Thread-safe. Lock order: the logging front end's mutex, then this writer's mutex.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/log/log_file_system.h"

namespace Quillbay::Network {

class DailyLogWriter {
 public:
  static constexpr std::uint64_t kMaxPendingBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kKeptLogFiles = 7;

  // Starts the writer thread. The folder is made absolute now and created at the first flush.
  DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs);
  // The same with another file system, and an observer that sees every storage diagnostic.
  DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs,
                 std::shared_ptr<LogFileSystem> files, StorageErrorReport observerForTesting);
  ~DailyLogWriter();
  DailyLogWriter(const DailyLogWriter&) = delete;
  DailyLogWriter& operator=(const DailyLogWriter&) = delete;

  // Takes one finished line logged at `time`; `flushNow` writes it to disk before returning.
  void Append(std::chrono::system_clock::time_point time, std::string line, bool flushNow);

  // Makes a last flush on the writer thread and joins it; later lines are dropped. Idempotent.
  // Throws std::system_error when called on the writer thread itself.
  void Stop();

  // Flushes, then copies each log file into `destination` (which must exist) and returns the
  // copies in ascending order. Throws std::runtime_error or std::filesystem::filesystem_error.
  std::vector<std::filesystem::path> CopyLogFilesTo(const std::filesystem::path& destination);

  // Writes "operation error=code" as a "LogStorage" error line to the debugger output only.
  static void ReportStorageError(const char* operation, std::uint32_t code) noexcept;

  // Runs one flush as the writer thread would; true when everything pending was written.
  bool FlushForTesting();

 private:
  void Run();
  bool Flush();         // Mutex held.
  void PruneOldLogs();  // Mutex held.
  void Report(const char* operation, std::uint32_t code);

  const std::filesystem::path folder;
  const std::int64_t flushIntervalMs;  // >= 1.
  const std::shared_ptr<LogFileSystem> files;
  const StorageErrorReport observer;  // May be empty.

  std::mutex mutex;  // Guards everything below.
  std::condition_variable wake;
  bool stop = false;
  std::map<std::string, std::string> pending;  // Local day "%Y-%m-%d" -> unwritten text.
  std::string currentDay;                      // Day of the last accepted line.
  std::uint64_t pendingBytes = 0;              // Sum of pending texts; <= kMaxPendingBytes.
  std::thread thread;
};

}  // namespace Quillbay::Network
