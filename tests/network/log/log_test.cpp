#include "network/log/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "network/base/last_error.h"
#include "network/log/local_time.h"
#include "network/log/log_file_name.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network {
namespace {

using Testing::TempFolder;

std::filesystem::path TodaysLog(const std::filesystem::path& folder) {
  return folder / LogFileName(FormatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d"));
}

// File logging is process-wide: every test that switches it on switches it off again.
class FileLoggingTest : public ::testing::Test {
 protected:
  void TearDown() override { DisableFileLogging(); }
  TempFolder temp;
};

TEST(FormatLogLineTest, Layout) {
  struct Case {
    const char* tag;
    std::string message;
    LogLevel level;
    std::string tail;
    const char* why;
  };
  const Case cases[] = {
      {nullptr, "hello", 0, "[Network][INFO] hello\r\n", "null tag"},
      {"", "x", 1, "[Network][WARN] x\r\n", "empty tag"},
      {"Session", "x", 2, "[Session][ERROR] x\r\n", "error level"},
      {"Clipboard", "x", 7, "[Clipboard][INFO] x\r\n", "unknown level reads as info"},
      {"Network", std::string("a\r\nb\0", 5), 0, "[Network][INFO] a\\r\\nb\\0\r\n",
       "CR, LF and NUL escaped"},
      {"Network", "back\\slash", 0, "[Network][INFO] back\\slash\r\n", "backslash kept"},
      {"Session", "name=\x1b[2K\xE2\x80\xA8 code=1", 0,
       "[Session][INFO] name=\\x1b[2K\\u2028 code=1\r\n", "every control character escaped"},
      {"Network", "", 0, "[Network][INFO] \r\n", "empty message"},
  };
  const auto time = std::chrono::system_clock::now();
  const std::string stamp =
      "[" + FormatLocalTime(time, "%m-%d %H:%M:%S") + "] [Quillbay Clipboard]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FormatLogLine(c.tag, c.message, time, c.level), stamp + c.tail);
  }
  EXPECT_TRUE(
      std::regex_match(stamp, std::regex(R"(\[\d\d-\d\d \d\d:\d\d:\d\d\] \[Quillbay Clipboard\])")))
      << stamp;
}

TEST(LogTest, KeepsTheLastErrorWithFileLoggingOff) {
  SetLastSystemError(1234);
  Log("Network", "a line", kLogError);
  LogWide("Network", L"a wide line", kLogInfo);
  EXPECT_EQ(LastSystemError(), 1234u);
}

TEST_F(FileLoggingTest, ErrorLineIsOnDiskWhenLogReturns) {
  EnableFileLogging(temp.Path());
  Log("Session", "first error", kLogError);
  const std::string text = Testing::ReadWholeFile(TodaysLog(temp.Path()));
  EXPECT_NE(text.find("[Session][ERROR] first error\r\n"), std::string::npos) << text;
}

// Wide messages come from Windows names and window texts, which may hold an unpaired
// surrogate; the line must still be logged, with only that unit replaced.
TEST_F(FileLoggingTest, WideMessageIsLoggedAsUtf8EvenWithAnUnpairedSurrogate) {
  EnableFileLogging(temp.Path());
  std::wstring message = L"caf\u00e9 ";
  message += static_cast<wchar_t>(0xD800);
  message += L" end";
  LogWide("Clipboard", message, kLogError);
  const std::string text = Testing::ReadWholeFile(TodaysLog(temp.Path()));
  EXPECT_NE(text.find("[Clipboard][ERROR] caf\xC3\xA9 \xEF\xBF\xBD end\r\n"), std::string::npos)
      << text;
}

TEST_F(FileLoggingTest, SecondEnableKeepsTheFirstFolder) {
  TempFolder other;
  EnableFileLogging(temp.Path());
  EnableFileLogging(other.Path());
  Log("Network", "where am I", kLogError);
  EXPECT_TRUE(std::filesystem::exists(TodaysLog(temp.Path())));
  EXPECT_FALSE(std::filesystem::exists(TodaysLog(other.Path())));
}

TEST_F(FileLoggingTest, DisableFlushesInfoLinesAndStopsWriting) {
  EnableFileLogging(temp.Path());
  Log("Network", "buffered info", kLogInfo);
  EXPECT_FALSE(std::filesystem::exists(TodaysLog(temp.Path())))
      << "info lines wait for the writer's own thread";
  DisableFileLogging();
  EXPECT_NE(Testing::ReadWholeFile(TodaysLog(temp.Path())).find("buffered info"),
            std::string::npos);
  Log("Network", "after disable", kLogError);
  EXPECT_EQ(Testing::ReadWholeFile(TodaysLog(temp.Path())).find("after disable"),
            std::string::npos);
}

TEST_F(FileLoggingTest, KeepsTheLastErrorWhenTheWriterFails) {
  // A file where the log folder should be makes every flush fail.
  std::ofstream(temp / "blocker") << "x";
  EnableFileLogging(temp / "blocker" / "Logs");
  SetLastSystemError(4321);
  Log("Network", "cannot be stored", kLogError);
  EXPECT_EQ(LastSystemError(), 4321u);
}

TEST_F(FileLoggingTest, CopyLogFiles) {
  try {
    CopyLogFilesTo(temp.Path());
    FAIL() << "expected an exception while file logging is off";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "File logging is not available.");
  }
  EnableFileLogging(temp / "Logs");
  Log("Network", "to be copied", kLogInfo);
  std::filesystem::create_directories(temp / "report");
  const auto copies = CopyLogFilesTo(temp / "report");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], temp / "report" / TodaysLog(temp.Path()).filename());
  EXPECT_NE(Testing::ReadWholeFile(copies[0]).find("to be copied"), std::string::npos);
}

}  // namespace
}  // namespace Quillbay::Network
