#include <gtest/gtest.h>

#include <fstream>

#include "network/log/daily_log_writer.h"
#include "network/log/local_time.h"
#include "network/log/log_file_name.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network {
namespace {

// A symbolic link planted under a day's log name must never lead the writer elsewhere.
TEST(DailyLogWriterPosixTest, SymbolicLinkInPlaceOfTheLogIsRefused) {
  Testing::TempFolder temp;
  std::filesystem::create_directories(temp / "Logs");
  std::ofstream(temp / "victim") << "untouched";
  const auto now = std::chrono::system_clock::now();
  const auto log = temp / "Logs" / LogFileName(FormatLocalTime(now, "%Y-%m-%d"));
  std::filesystem::create_symlink(temp / "victim", log);

  std::vector<std::string> reports;
  DailyLogWriter writer(temp / "Logs", 3'600'000, MakeSystemLogFileSystem(),
                        [&](const char* operation, std::uint32_t code) {
                          reports.push_back(std::string(operation) + " " + std::to_string(code));
                        });
  writer.Append(now, "secret\r\n", kLogError);
  writer.Stop();
  std::ifstream victim(temp / "victim");
  std::string content;
  std::getline(victim, content);
  EXPECT_EQ(content, "untouched");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "refuse non-regular log target 5");
}

}  // namespace
}  // namespace Quillbay::Network
