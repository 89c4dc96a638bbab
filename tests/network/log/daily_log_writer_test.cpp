#include "network/log/daily_log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "network/log/local_time.h"
#include "network/log/log_file_name.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using namespace std::chrono_literals;
using Testing::TempFolder;
using Clock = std::chrono::system_clock;

constexpr std::int64_t kNever = 3'600'000'000;  // The writer thread stays out of these tests.
constexpr DailyLogLimits kNoWriteDelay{kNever, DailyLogLimits().maxDayFileBytes};

// Noon keeps the local date the same whatever the machine's time zone offset.
Clock::time_point Noon(int daysFromBase) {
  return Clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10)) + 12h +
         std::chrono::days(daysFromBase);
}

std::string Day(Clock::time_point time) { return FormatLocalTime(time, "%Y-%m-%d"); }

// The real file system, optionally limited to a number of bytes per append or failing outright,
// noting the threads that write, and holding every append while the test says so (a disk that
// hangs).
class ScriptedFiles : public LogFileSystem {
 public:
  Target Inspect(const std::filesystem::path& path) override { return real->Inspect(path); }
  std::uint64_t SizeOf(const std::filesystem::path& path) override { return real->SizeOf(path); }
  std::size_t Append(const std::filesystem::path& path, std::string_view text,
                     const StorageErrorReport& report) override {
    {
      std::unique_lock lock(mutex);
      writers.insert(std::this_thread::get_id());
      ++appendsHeld;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold; });
      --appendsHeld;
    }
    ++appendCalls;
    if (failWrites) {
      report("write log", 112);
      return 0;
    }
    return real->Append(path, text.substr(0, std::min(text.size(), bytesPerAppend)), report);
  }
  bool Remove(const std::filesystem::path& path, std::uint32_t& code) override {
    ++removeCalls;
    if (failRemoves) {
      code = 32;
      return false;
    }
    return real->Remove(path, code);
  }

  std::set<std::thread::id> Writers() {
    std::lock_guard lock(mutex);
    return writers;
  }
  void Hold() {
    std::lock_guard lock(mutex);
    hold = true;
  }
  bool AwaitHeldAppend() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return appendsHeld > 0; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    changed.notify_all();
  }

  std::shared_ptr<LogFileSystem> real = MakeSystemLogFileSystem();
  std::size_t bytesPerAppend = SIZE_MAX;
  bool failWrites = false;
  bool failRemoves = false;
  std::atomic<int> appendCalls = 0;
  int removeCalls = 0;
  std::mutex mutex;  // Guards the members below.
  std::condition_variable changed;
  std::set<std::thread::id> writers;
  bool hold = false;
  int appendsHeld = 0;
};

class DailyLogWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<DailyLogWriter> MakeWriter(std::int64_t intervalMs = kNever,
                                             DailyLogLimits limits = kNoWriteDelay) {
    return std::make_unique<DailyLogWriter>(
        folder(), intervalMs, files,
        [this](const char* operation, std::uint32_t code) {
          std::lock_guard lock(mutex);
          diagnostics.push_back(std::string(operation) + " error=" + std::to_string(code));
        },
        limits);
  }
  std::filesystem::path folder() const { return temp / "Logs"; }
  std::filesystem::path LogOf(Clock::time_point time) const {
    return folder() / LogFileName(Day(time));
  }
  std::vector<std::string> Diagnostics() {
    std::lock_guard lock(mutex);
    return diagnostics;
  }

  TempFolder temp;
  std::shared_ptr<ScriptedFiles> files = std::make_shared<ScriptedFiles>();
  std::mutex mutex;
  std::vector<std::string> diagnostics;
};

TEST_F(DailyLogWriterTest, ErrorLineIsWrittenAtOnceOthersWait) {
  auto writer = MakeWriter();
  writer->Append(Noon(0), "info\r\n", kLogInfo);
  EXPECT_FALSE(std::filesystem::exists(LogOf(Noon(0))));
  writer->Append(Noon(0), "error\r\n", kLogError);
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "info\r\nerror\r\n");
}

TEST_F(DailyLogWriterTest, NewDayWritesTheOldDayFirstThenItsOwnFirstLine) {
  auto writer = MakeWriter();
  writer->Append(Noon(0), "day one\r\n", kLogInfo);
  writer->Append(Noon(1), "day two\r\n", kLogInfo);
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "day one\r\n");
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(1))), "day two\r\n");
  writer->Append(Noon(1), "later\r\n", kLogInfo);
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(1))), "day two\r\n");
}

TEST_F(DailyLogWriterTest, LineSizeLimits) {
  auto writer = MakeWriter();
  const std::size_t cap = DailyLogWriter::kMaxPendingBytes;
  writer->Append(Noon(0), std::string(cap + 1, 'x'), kLogInfo);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"oversized log line dropped error=111"});
  writer->Append(Noon(0), std::string(cap, 'y'), kLogInfo);
  EXPECT_EQ(Diagnostics().size(), 1u) << "a line of exactly the cap is accepted";
  // The next line passes the cap, so the pending text is flushed first to make room.
  writer->Append(Noon(0), "z", kLogInfo);
  EXPECT_EQ(std::filesystem::file_size(LogOf(Noon(0))), cap);
  ASSERT_TRUE(writer->FlushForTesting());
  EXPECT_EQ(std::filesystem::file_size(LogOf(Noon(0))), cap + 1);
}

TEST_F(DailyLogWriterTest, FullBufferDropsNewLinesWhileStorageFails) {
  auto writer = MakeWriter();
  files->failWrites = true;
  writer->Append(Noon(0), std::string(DailyLogWriter::kMaxPendingBytes - 1, 'x'), kLogInfo);
  writer->Append(Noon(0), "too much", kLogInfo);
  const auto reports = Diagnostics();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "log buffer full; new entry dropped error=111");
  // What was kept goes out once the storage works again; the dropped line never does.
  files->failWrites = false;
  ASSERT_TRUE(writer->FlushForTesting());
  EXPECT_EQ(std::filesystem::file_size(LogOf(Noon(0))), DailyLogWriter::kMaxPendingBytes - 1);
}

TEST_F(DailyLogWriterTest, PartialWritesKeepTheRestForTheNextFlush) {
  auto writer = MakeWriter();
  files->bytesPerAppend = 4;
  writer->Append(Noon(0), "0123456789", kLogInfo);
  EXPECT_FALSE(writer->FlushForTesting());
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "0123");
  EXPECT_FALSE(writer->FlushForTesting());
  files->bytesPerAppend = SIZE_MAX;
  EXPECT_TRUE(writer->FlushForTesting());
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "0123456789");
}

TEST_F(DailyLogWriterTest, RealWritesLargerThanOneChunkArriveWhole) {
  auto writer = MakeWriter();
  std::string text;
  for (int i = 0; text.size() < 3 * kMaxLogWriteBytes + 17; ++i) text += std::to_string(i) + "\r\n";
  writer->Append(Noon(0), text, kLogError);
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), text);
  EXPECT_TRUE(Diagnostics().empty());
}

TEST_F(DailyLogWriterTest, DirectoryInPlaceOfTheLogIsRefusedAndTextKept) {
  std::filesystem::create_directories(LogOf(Noon(0)));
  auto writer = MakeWriter();
  writer->Append(Noon(0), "kept\r\n", kLogError);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"refuse non-regular log target error=5"});
  EXPECT_FALSE(writer->FlushForTesting());
  std::filesystem::create_directories(temp / "report");
  try {
    writer->CopyLogFilesTo(temp / "report");
    FAIL() << "copying must fail while text is pending";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not write all pending logs.");
  }
  std::filesystem::remove(LogOf(Noon(0)));
  EXPECT_TRUE(writer->FlushForTesting());
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "kept\r\n");
}

TEST_F(DailyLogWriterTest, KeepsTheSevenNewestValidLogs) {
  std::filesystem::create_directories(folder());
  for (int day = 0; day < 9; ++day) std::ofstream(LogOf(Noon(day))) << "old\r\n";
  const std::vector<std::string> strangers = {"QuillbayClipboard-2026-02-30.log",
                                              "OtherProgram-2020-01-01.log.txt",
                                              "QuillbayClipboard-2000-01-01.log.bak"};
  for (const auto& name : strangers) std::ofstream(folder() / name) << "keep me";
  std::filesystem::create_directories(folder() / "QuillbayClipboard-1999-01-01.log");

  auto writer = MakeWriter();
  writer->Append(Noon(8), "new\r\n", kLogError);
  for (int day = 0; day < 9; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(std::filesystem::exists(LogOf(Noon(day))), day >= 2);
  }
  for (const auto& name : strangers) EXPECT_TRUE(std::filesystem::exists(folder() / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder() / "QuillbayClipboard-1999-01-01.log"));

  std::filesystem::create_directories(temp / "report");
  const auto copies = writer->CopyLogFilesTo(temp / "report");
  ASSERT_EQ(copies.size(), 7u) << "only regular files with valid names are copied";
  EXPECT_TRUE(std::is_sorted(copies.begin(), copies.end()));
  EXPECT_EQ(copies.back().filename(), LogOf(Noon(8)).filename());
  EXPECT_THROW(writer->CopyLogFilesTo(temp / "report"), std::filesystem::filesystem_error)
      << "an existing copy is never overwritten";
}

TEST_F(DailyLogWriterTest, PruningStopsAtTheFirstFileThatCannotBeDeleted) {
  std::filesystem::create_directories(folder());
  for (int day = 0; day < 9; ++day) std::ofstream(LogOf(Noon(day))) << "old\r\n";
  files->failRemoves = true;
  auto writer = MakeWriter();
  writer->Append(Noon(8), "new\r\n", kLogError);
  EXPECT_EQ(files->removeCalls, 1);
  EXPECT_EQ(Diagnostics(), std::vector<std::string>{"remove oldest log error=32"});
  for (int day = 0; day < 9; ++day) EXPECT_TRUE(std::filesystem::exists(LogOf(Noon(day)))) << day;
}

// A folder spelled with a trailing separator names the same folder; pruning must still
// recognise the log files listed in it as its own.
TEST_F(DailyLogWriterTest, FolderWithTrailingSeparatorStillKeepsOnlySeven) {
  std::filesystem::create_directories(folder());
  for (int day = 0; day < 9; ++day) std::ofstream(LogOf(Noon(day))) << "old\r\n";
  std::filesystem::path spelled = folder();
  spelled += std::filesystem::path::preferred_separator;
  DailyLogWriter writer(spelled, kNever, files, {}, kNoWriteDelay);
  writer.Append(Noon(8), "new\r\n", kLogError);
  for (int day = 0; day < 9; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(std::filesystem::exists(LogOf(Noon(day))), day >= 2);
  }
}

TEST_F(DailyLogWriterTest, CopyWithNoLogFilesThrows) {
  auto writer = MakeWriter();
  std::filesystem::create_directories(temp / "report");
  try {
    writer->CopyLogFilesTo(temp / "report");
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "No log files are available to attach.");
  }
}

TEST_F(DailyLogWriterTest, StopFlushesAndLaterLinesAreDropped) {
  auto writer = MakeWriter();
  writer->Append(Noon(0), "before stop\r\n", kLogInfo);
  writer->Stop();
  EXPECT_EQ(Testing::ReadWholeFile(LogOf(Noon(0))), "before stop\r\n");
  const int calls = files->appendCalls;
  writer->Append(Noon(0), "after stop\r\n", kLogError);
  writer->Append(Noon(1), "after stop\r\n", kLogError);
  writer->Stop();
  EXPECT_EQ(files->appendCalls, calls);
  EXPECT_FALSE(std::filesystem::exists(LogOf(Noon(1))));
}

TEST_F(DailyLogWriterTest, WriterThreadFlushesEveryInterval) {
  auto writer = MakeWriter(5);
  writer->Append(Noon(0), "periodic\r\n", kLogInfo);
  EXPECT_TRUE(Testing::WaitUntil([&] { return std::filesystem::exists(LogOf(Noon(0))); }));
}

// A crash loses at most the write delay of the log: ordinary lines reach the file without a
// flush, a stop or an error line, and the writer's own thread writes them.
TEST_F(DailyLogWriterTest, OrdinaryLinesReachTheFileFromTheWritersThreadWithinTheWriteDelay) {
  auto writer = MakeWriter(kNever, {20, DailyLogLimits().maxDayFileBytes});
  writer->Append(Noon(0), "first\r\n", kLogInfo);
  writer->Append(Noon(0), "second\r\n", kLogInfo);
  EXPECT_TRUE(Testing::WaitUntil(
      [&] { return Testing::ReadWholeFile(LogOf(Noon(0))) == "first\r\nsecond\r\n"; }));
  writer->Append(Noon(0), "third\r\n", kLogInfo);
  EXPECT_TRUE(Testing::WaitUntil([&] {
    return Testing::ReadWholeFile(LogOf(Noon(0))) == "first\r\nsecond\r\nthird\r\n";
  })) << "a later batch too";
  const std::set<std::thread::id> writers = files->Writers();
  EXPECT_EQ(writers.size(), 1u);
  EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u) << "never on the logging thread";
}

// Every write ends in a flush to the device, which a busy disk can make last seconds: the
// threads that log meanwhile hand their lines over at once, and they follow the batch.
TEST_F(DailyLogWriterTest, ALineIsTakenWhileTheWriterThreadWaitsForTheDisk) {
  auto writer = MakeWriter(kNever, {20, DailyLogLimits().maxDayFileBytes});
  files->Hold();
  writer->Append(Noon(0), "first\r\n", kLogInfo);
  ASSERT_TRUE(files->AwaitHeldAppend());
  std::future<void> second =
      std::async(std::launch::async, [&] { writer->Append(Noon(0), "second\r\n", kLogInfo); });
  const std::future_status status = second.wait_for(std::chrono::seconds(20));
  files->Release();
  second.wait();
  EXPECT_EQ(status, std::future_status::ready) << "the line waited for the disk";
  EXPECT_TRUE(Testing::WaitUntil([&] {
    return Testing::ReadWholeFile(LogOf(Noon(0))) == "first\r\nsecond\r\n";
  })) << Testing::ReadWholeFile(LogOf(Noon(0)));
}

// Lines of 10 bytes, a letter for their level, under a limit of 45 and a reserve of 25: four
// information lines fit, and three warnings or errors beyond them. The file shows what was
// kept as those letters, with 1 for the line that says the limit was reached and 2 for the one
// that says the reserve is used up; `before` bytes were in the file from an earlier run.
TEST_F(DailyLogWriterTest, ADayFileKeepsAReserveForWarningsAndErrorsPastItsLimit) {
  struct Case {
    std::uint64_t reserve;
    std::size_t before;
    std::string levels;  // I, W or E, one a line, in order.
    std::string kept;
    const char* why;
  };
  const Case cases[] = {
      {25, 0, "IIIIIII", "IIII1", "information lines stop at the limit, with one line saying so"},
      {25, 0, "IIIIIWEWI", "IIII1WEW", "warnings and errors go on into the reserve"},
      {25, 0, "IIIIWWWWWE", "IIII1WWW2", "the reserve used up: a second line, then nothing"},
      {25, 0, "IIIIIIIIEEE", "IIII1EEE", "information lines past the limit take no reserve"},
      {25, 0, "IIIEIIIW", "IIIE1W", "an error before the limit counts like any line"},
      {0, 0, "IIIIIEW", "IIII1", "without a reserve the file stops at the limit"},
      {25, 46, "IWEWW", "WE2", "a file an earlier run filled: no second line for its limit"},
      {25, 71, "EW", "", "a file an earlier run filled past its reserve takes nothing"},
  };
  const std::map<char, LogLevel> levels{{'I', kLogInfo}, {'W', kLogWarning}, {'E', kLogError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    const std::string before = c.before == 0 ? "" : std::string(c.before - 2, 'x') + "\r\n";
    if (!before.empty()) std::ofstream(LogOf(Noon(0)), std::ios::binary) << before;
    auto writer = MakeWriter(kNever, {kNever, 45, c.reserve});
    for (std::size_t n = 0; n < c.levels.size(); ++n) {
      writer->Append(Noon(0), c.levels[n] + std::string(" line") + std::to_string(10 + n) + "\r\n",
                     levels.at(c.levels[n]));
    }
    ASSERT_TRUE(writer->FlushForTesting());
    std::istringstream file(Testing::ReadWholeFile(LogOf(Noon(0))).substr(before.size()));
    std::string kept;
    for (std::string line; std::getline(file, line);) {
      if (line.find("reached its size limit") != std::string::npos) {
        kept += '1';
      } else if (line.find("used up its reserve") != std::string::npos) {
        kept += '2';
      } else {
        kept += line[0];
      }
    }
    EXPECT_EQ(kept, c.kept);
  }
  EXPECT_TRUE(Diagnostics().empty());
}

// The two lines, as a reader finds them: a warning of the log's own tag, naming the day.
TEST_F(DailyLogWriterTest, TheLinesThatSayADayFileIsFullNameTheDayAndTheLimits) {
  auto writer = MakeWriter(kNever, {kNever, 20, 10});
  writer->Append(Noon(0), "0123456789abcdef\r\n", kLogInfo);
  writer->Append(Noon(0), "past the limit\r\n", kLogInfo);
  writer->Append(Noon(0), "past the reserve\r\n", kLogError);
  const std::string text = Testing::ReadWholeFile(LogOf(Noon(0)));
  const std::string prefix = "[" + FormatLocalTime(Noon(0), "%m-%d %H:%M:%S") +
                             "] [Quillbay Clipboard][LogStorage][WARN] ";
  EXPECT_EQ(text, "0123456789abcdef\r\n" + prefix + "log file of " + Day(Noon(0)) +
                      " reached its size limit of 20 bytes; later lines of that day are dropped, "
                      "but for warnings and errors within a reserve of 10 bytes\r\n" +
                      prefix + "log file of " + Day(Noon(0)) +
                      " used up its reserve of 10 bytes for warnings and errors; later lines of "
                      "that day are dropped\r\n");
}

TEST_F(DailyLogWriterTest, UnwritableFolderIsReported) {
  std::ofstream(temp / "Logs") << "a file where the folder should be";
  auto writer = MakeWriter();
  writer->Append(Noon(0), "lost\r\n", kLogError);
  const auto reports = Diagnostics();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("create log directory error=", 0), 0u) << reports[0];
}

TEST(LogFileNameTest, Pattern) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"QuillbayClipboard-2026-12-05.log", true},  {"QuillbayClipboard-2024-02-29.log", true},
      {"QuillbayClipboard-2000-02-29.log", true},  {"QuillbayClipboard-2100-02-29.log", false},
      {"QuillbayClipboard-2026-02-30.log", false}, {"QuillbayClipboard-2026-13-01.log", false},
      {"QuillbayClipboard-2026-00-10.log", false}, {"QuillbayClipboard-0000-01-01.log", false},
      {"QuillbayClipboard-2026-1-105.log", false}, {"QuillbayClipboard-2026-12-5.log", false},
      {"QuillbayClipboard-2026-12-05.txt", false}, {"quillbayClipboard-2026-12-05.log", false},
      {"QuillbayClipboard-2026+12-05.log", false}, {"QuillbayClipboard-20a6-12-05.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLogFileName(c.name), c.ok);
  }
  EXPECT_EQ(LogFileName("2026-12-05"), "QuillbayClipboard-2026-12-05.log");
}

}  // namespace
}  // namespace Quillbay::Network
