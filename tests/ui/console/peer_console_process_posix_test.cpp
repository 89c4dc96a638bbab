// The peer console as a program on its own, with discovery off (its peer is given on the
// command line), so that no network namespace is needed: what each failing command answers,
// its command line, its lock on the data folder, and its log surviving a crash. The answers
// are checked on this build's console and on the windows build's under Wine, in a prefix of
// the test's own (skipped when the windows build or Wine is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::seconds;

// A cold Wine start in a fresh prefix takes seconds; the limits only guard against a hang.
constexpr auto kWineLimit = seconds(120);
constexpr char kStaticId[] = "quillbay-clipboard-11111111111111111111111111111111";

std::string WindowsPath(const std::filesystem::path& path) { return "Z:" + path.string(); }

// Every line of the console's day files.
std::string LogText(const std::filesystem::path& data) {
  std::string text;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(data / "Logs", ignored)) {
    text += ReadWholeFile(entry.path());
  }
  return text;
}

enum class Build { kHost, kWindows };

class PeerConsoleProcessTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::kHost) return;
    if (!std::filesystem::exists(windowsConsole)) {
      GTEST_SKIP() << "the windows build has no " << windowsConsole;
    }
    if (!RunCommand("command -v wine")) GTEST_SKIP() << "wine is not installed";
    // A prefix of this test's own, copied from the windows tests' one when it is ready: the
    // Windows console keeps its identity in the prefix and takes a process-wide lock there.
    ASSERT_TRUE(MakeWinePrefix(Prefix(), WineEnvironment()));
  }
  void TearDown() override {
    if (GetParam() == Build::kWindows && std::filesystem::exists(Prefix())) {
      RunCommand(WineEnvironment() + "wineserver -k");
    }
  }

  std::string Prefix() const { return (folder / "prefix").string(); }
  std::string WineEnvironment() const {
    return "env WINEPREFIX=" + Prefix() + " WINEDEBUG=-all LC_ALL=C.UTF-8 ";
  }
  // A path as the console under test names it.
  std::string PathFor(const std::filesystem::path& path) const {
    return GetParam() == Build::kHost ? path.string() : WindowsPath(path);
  }
  // The console of the build under test on `data`, with one static peer (discovery off).
  std::vector<std::string> Console(const std::filesystem::path& data,
                                   std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv;
    if (GetParam() == Build::kHost) {
      argv = {QUILLBAY_PEER_CONSOLE};
    } else {
      argv = {"env",  "WINEPREFIX=" + Prefix(), "WINEDEBUG=-all", "LC_ALL=C.UTF-8",
              "wine", windowsConsole.string()};
    }
    const std::vector<std::string> common = {
        "--data",    PathFor(data), "--name", "Solo",
        "--pairing", "ask",         "--peer", std::string(kStaticId) + ",::1,1,Static"};
    argv.insert(argv.end(), common.begin(), common.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  std::chrono::seconds Limit() const {
    return GetParam() == Build::kHost ? kConsoleLimit : kWineLimit;
  }

  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path windowsConsole = windowsBuild / "quillbay-peer.exe";
  TempFolder folder, data;
};

// Every command that fails says why, in one "error" line; "state" counts the devices connected
// now; and every line ends in LF alone, on Windows too.
TEST_P(PeerConsoleProcessTest, EachFailingCommandSaysWhyAndEveryLineEndsInALineFeed) {
  std::ofstream(folder / "not.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not a picture";
  std::ofstream(folder / "not.bmp", std::ios::binary) << "BM and then nothing a bitmap holds";
  ConsoleProcess console(Console(data.Path()));
  ASSERT_FALSE(
      console.Next([](const std::string& l) { return StartsWith(l, "ready "); }, Limit()).empty())
      << console.Transcript();
  ASSERT_TRUE(WaitUntilListed(console, kStaticId)) << console.Transcript();

  struct Case {
    std::string command;
    std::string answer;
  };
  const Case cases[] = {
      {"connect", "error connect needs a device name"},
      {"connect Nobody", "error no device Nobody"},
      {"disconnect", "error disconnect needs a device name"},
      {"disconnect Nobody", "error no device Nobody"},
      {"disconnect Static", "error not connected Static"},
      {"copy png " + PathFor(folder / "not.png"), "error copy refused: not a valid PNG"},
      {"copy dib " + PathFor(folder / "not.bmp"), "error copy refused: not a valid DIB or BMP"},
      {"copy png", "error copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"copy jpeg x.jpg", "error copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"pair yes", "error no pairing question"},
      {"pair maybe", "error pair needs yes or no"},
      {"fly away", "error unknown command fly away"},
      {"state", "state 1 Discovering"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(console.Ask(c.command, c.answer.substr(0, c.answer.find(' '))), c.answer);
  }
  console.Send("quit");
  EXPECT_EQ(console.Process().Finish(Limit()), 0) << console.Transcript();
  EXPECT_EQ(console.Process().CrLfLines(), 0u) << console.Transcript();
}

TEST_P(PeerConsoleProcessTest, HelpNamesEveryOptionAndAnUnknownOneExitsWithTwo) {
  std::vector<std::string> help = Console(data.Path(), {"--help"});
  ChildProcess helped(help);
  EXPECT_EQ(helped.Finish(Limit()), 0);
  std::string usage;
  for (const std::string& line : helped.Lines()) usage += line + "\n";
  for (const char* option :
       {"--data", "--port", "--name", "--pairing", "--peer", "--heartbeat-trace", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option << " in\n" << usage;
  }
  EXPECT_EQ(helped.CrLfLines(), 0u);

  // The complaint goes to standard error, which the test leaves to its own.
  std::vector<std::string> unknown = Console(data.Path(), {"--colour", "blue"});
  unknown.insert(unknown.begin(), {"sh", "-c", "\"$@\" 2>&1", "sh"});
  ChildProcess refused(unknown);
  EXPECT_EQ(refused.Finish(Limit()), 2);
  ASSERT_FALSE(refused.Lines().empty());
  EXPECT_EQ(refused.Lines().front(), "unknown option --colour");
}

// Two programs on one data folder would run with one device id and one identity: the second
// refuses to start with a line that says why.
TEST_P(PeerConsoleProcessTest, ASecondConsoleOnTheSameStateRefusesToStart) {
  ConsoleProcess first(Console(data.Path()));
  ASSERT_FALSE(
      first.Next([](const std::string& l) { return StartsWith(l, "ready "); }, Limit()).empty())
      << first.Transcript();
  ConsoleProcess second(Console(data.Path()));
  EXPECT_EQ(second.Process().Finish(Limit()), 1) << second.Transcript();
  ASSERT_EQ(second.Process().Lines().size(), 1u) << second.Transcript();
  EXPECT_TRUE(StartsWith(second.Process().Lines()[0], "error ")) << second.Transcript();
  first.Send("quit");
  EXPECT_EQ(first.Process().Finish(Limit()), 0) << first.Transcript();
}

INSTANTIATE_TEST_SUITE_P(Builds, PeerConsoleProcessTest,
                         ::testing::Values(Build::kHost, Build::kWindows),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return std::string(info.param == Build::kHost ? "Host" : "Windows");
                         });

// The lock goes with the process, however it ends: a crashed console does not keep the next
// one off its folder.
TEST(PeerConsoleProcess, TheDataFolderIsFreeAgainOnceItsConsoleIsKilled) {
  TempFolder data;
  const std::vector<std::string> argv = {QUILLBAY_PEER_CONSOLE, "--data", data.Path().string(),
                                         "--peer", std::string(kStaticId) + ",::1,1,Static"};
  ConsoleProcess first(argv);
  ASSERT_FALSE(first.Next("ready ").empty()) << first.Transcript();
  ConsoleProcess refused(argv);
  EXPECT_EQ(refused.Process().Finish(kConsoleLimit), 1);
  EXPECT_EQ(refused.Process().Lines(),
            std::vector<std::string>{"error the data folder " + data.Path().string() +
                                     " is in use by another program"});
  first.Process().Kill();
  ConsoleProcess next(argv);
  EXPECT_FALSE(next.Next("ready ").empty()) << next.Transcript();
}

// The log is what a bug report attaches: a line reaches the day's file within 2 s, written by
// the log's own thread, so a console killed 3 s after its last line still has that line.
TEST(PeerConsoleProcess, ALineLoggedReachesItsFileBeforeAKillThreeSecondsLater) {
  TempFolder data;
  ConsoleProcess console({QUILLBAY_PEER_CONSOLE, "--data", data.Path().string(), "--peer",
                          std::string(kStaticId) + ",::1,1,Static"});
  const std::string ready = console.Next("ready port=");
  ASSERT_FALSE(ready.empty()) << console.Transcript();
  const std::string port = ready.substr(11, ready.find(' ', 11) - 11);
  const std::string line = "[Session][INFO] TCP server ready port=" + port + " dynamic=YES\r\n";
  WaitUntil([&] { return LogText(data.Path()).find(line) != std::string::npos; }, seconds(3));
  console.Process().Kill();
  EXPECT_NE(LogText(data.Path()).find(line), std::string::npos) << LogText(data.Path());
}

}  // namespace
}  // namespace Quillbay::Testing
