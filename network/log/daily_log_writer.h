#pragma once
// Keeps log lines in memory and appends them to one file per local day in the log folder,
// keeping the seven newest day files. Its own thread writes every flush interval, and writes
// ordinary lines within the write delay of their arrival, so that a crash loses at most that
// much of the log; error lines, the first line of a new day and a line that would pass the
// 8 MiB buffer are written at once by the logging thread. A day's file takes no information
// line past its size limit, with one line saying so; warnings and errors go on into a reserve
// beyond it, so that a day that logged too much still keeps what went wrong, and a second
// line says when that is used up too. Storage trouble is never reported to callers: it
// becomes a "LogStorage" diagnostic on the debugger output.
//
// Thread-safe. Lock order: the logging front end's mutex, then this writer's file mutex, then
// its buffer's mutex. Only the files' mutex is held while a file is written; the buffer's
// mutex while the size of a day's file is read, once, at the day's first line.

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

#include "network/log/log.h"
#include "network/log/log_file_system.h"

namespace Quillbay::Network {

struct DailyLogLimits {
  // The longest an ordinary line waits in memory before the writer thread writes it.
  std::int64_t writeDelayMs = 2000;
  // A day's file takes no information line beyond this size; the line that says so may pass
  // it.
  std::uint64_t maxDayFileBytes = 32 * 1024 * 1024;
  // Beyond that size, the room left for warnings and errors; the line that says when it is
  // used up may pass it too. A flood of information lines can never take it, and seven days
  // of files stay under a quarter of a gigabyte, whatever peers make us log.
  std::uint64_t reserveBytes = 4 * 1024 * 1024;
};

class DailyLogWriter {
 public:
  static constexpr std::uint64_t kMaxPendingBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kKeptLogFiles = 7;

  // Starts the writer thread. The folder is made absolute now and created at the first flush.
  DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs);
  // The same with another file system, an observer that sees every storage diagnostic, and
  // other limits.
  DailyLogWriter(std::filesystem::path folder, std::int64_t flushIntervalMs,
                 std::shared_ptr<LogFileSystem> files, StorageErrorReport observerForTesting,
                 DailyLogLimits limits = {});
  ~DailyLogWriter();
  DailyLogWriter(const DailyLogWriter&) = delete;
  DailyLogWriter& operator=(const DailyLogWriter&) = delete;

  // Takes one finished line logged at `time`; an error line is on disk when it returns.
  void Append(std::chrono::system_clock::time_point time, std::string line, LogLevel level);
  // A flag is not a level: true would read as a warning.
  void Append(std::chrono::system_clock::time_point, std::string, bool) = delete;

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
  // What a day's file will hold once the text taken for it is written.
  struct DayRoom {
    std::uint64_t bytes = 0;  // Its size then, but for the lines that say it is full.
    bool full = false;        // At its size limit: only warnings and errors are taken.
    bool closed = false;      // Its reserve used up too: nothing more is taken.
  };

  void Run();
  // `lock` holds the mutex, and holds it again on return; it is let go while the files are
  // written. True when everything pending was written.
  bool WritePending(std::unique_lock<std::mutex>& lock);
  // File mutex held: appends each day's text to its file, leaving in `batch` what was not
  // written.
  bool WriteBatch(std::map<std::string, std::string>& batch);
  void PruneOldLogs();  // File mutex held.
  // Mutex held: the room of `day`, read from its file the first time.
  DayRoom& RoomOf(const std::string& day);
  // What `room` takes of `line`: the line, a line saying that a limit was reached, both or
  // nothing; `room` is left as it will be once that is written.
  std::string Admit(const std::string& day, DayRoom& room, std::string&& line, LogLevel level,
                    std::chrono::system_clock::time_point time) const;
  void Report(const char* operation, std::uint32_t code);

  const std::filesystem::path folder;
  const std::int64_t flushIntervalMs;  // >= 1.
  const std::shared_ptr<LogFileSystem> files;
  const StorageErrorReport observer;  // May be empty.
  const DailyLogLimits limits;        // writeDelayMs >= 1.

  // Taken before the mutex, never while holding it: keeps the writes to the files in order.
  std::mutex fileMutex;

  std::mutex mutex;  // Guards everything below.
  std::condition_variable wake;
  bool stop = false;
  std::map<std::string, std::string> pending;  // Local day "%Y-%m-%d" -> unwritten text.
  std::string currentDay;                      // Day of the last accepted line.
  std::uint64_t pendingBytes = 0;              // Sum of pending texts; <= kMaxPendingBytes.
  // When the oldest pending text arrived; the writer thread writes it a write delay later.
  std::chrono::steady_clock::time_point pendingSince;
  // The days of pending text and the current day; the others are forgotten once written.
  std::map<std::string, DayRoom> rooms;
  std::thread thread;
};

}  // namespace Quillbay::Network
