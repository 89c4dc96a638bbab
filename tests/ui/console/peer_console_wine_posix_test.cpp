// The windows build's peer console under Wine against this build's console, in one network
// namespace: the Wine side connects (Wine has no TLS server role) over the loopback, told of
// the host console on its command line since Wine refuses the interface scoping of every
// address that discovery finds; a text that another Wine program copies reaches the host
// console's clipboard, and a text copied on the host reaches the Wine clipboard. Needs root,
// Wine and the windows build; skips otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/read_file.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;
using std::chrono::seconds;

// A cold Wine start in a fresh namespace takes seconds; the limits only guard against a hang.
constexpr auto kWineLimit = seconds(120);

// The bytes of a CF_UNICODETEXT block for ASCII `text` in clipboard_program's hexadecimal.
std::string UnicodeTextHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text + '\0') {
    hex += digits[(c >> 4) & 0xF];
    hex += digits[c & 0xF];
    hex += "00";
  }
  return hex;
}

// The text of a "clipboard" line: the rest of the line after " text=".
std::string TextOf(const std::string& clipboardLine) {
  const std::size_t at = clipboardLine.find(" text=");
  return at == std::string::npos ? std::string() : clipboardLine.substr(at + 6);
}

class PeerConsoleWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
    for (const std::filesystem::path& program : {console, clipboardProgram}) {
      if (!std::filesystem::exists(program)) GTEST_SKIP() << "the windows build has no " << program;
    }
    if (!RunCommand("command -v wine")) GTEST_SKIP() << "wine is not installed";
    // Wine makes sockets in its wineserver, so the server runs inside the namespace, in a
    // prefix of its own; the windows tests' prefix is copied when there is one (a fresh one
    // takes several seconds).
    ASSERT_TRUE(MakeWinePrefix(Prefix(), InNamespace()));
  }
  void TearDown() override {
    if (link.Ready()) RunCommand(InNamespace() + "wineserver -k");
  }

  // The Wine console's log, for failure messages (Wine shows no debugger output).
  std::string WineLog() const {
    std::string text;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder / "wine" / "Logs", ignored)) {
      text += ReadWholeFile(entry.path());
    }
    return text;
  }

  std::string Prefix() const { return (folder / "prefix").string(); }
  std::string InNamespace() const {
    return "ip netns exec " + link.Namespace(0) + " env WINEPREFIX=" + Prefix() +
           " WINEDEBUG=-all ";
  }
  std::vector<std::string> UnderWine(std::vector<std::string> program) const {
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     link.Namespace(0),
                                     "env",
                                     "WINEPREFIX=" + Prefix(),
                                     "WINEDEBUG=-all",
                                     "LC_ALL=C.UTF-8",
                                     "wine"};
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
  }

  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path console = windowsBuild / "quillbay-peer.exe";
  const std::filesystem::path clipboardProgram = windowsBuild / "clipboard_program.exe";
  NetnsLink link;
  TempFolder folder, hostData;
};

TEST_F(PeerConsoleWineTest, TextCopiedByAWineProgramReachesTheHostAndTheOtherWayRound) {
  Console host(Console::InNamespace(link, 0, hostData, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  Console wine(UnderWine({console.string(), "--data", "Z:" + (folder / "wine").string(), "--name",
                          "Wino", "--pairing", "accept", "--peer", hostId + ",::1,15040,Hosty"}));
  ASSERT_FALSE(
      wine.Next([](const std::string& line) { return StartsWith(line, "ready "); }, kWineLimit)
          .empty())
      << wine.Transcript() << WineLog();

  ASSERT_TRUE(WaitUntilListed(wine, hostId)) << wine.Transcript() << WineLog();
  wine.Send("connect Hosty");
  ASSERT_FALSE(host.Next("state 3 Connected to 1 devices").empty()) << host.Transcript();
  ASSERT_FALSE(wine.Next("state 3 Connected to 1 devices").empty()) << wine.Transcript();

  ChildProcess copier(UnderWine({clipboardProgram.string(), "13", UnicodeTextHex("from wine")}));
  EXPECT_EQ(copier.Finish(kWineLimit), 0);
  ASSERT_FALSE(host.Next("notify text from=Wino").empty()) << host.Transcript();
  EXPECT_EQ(TextOf(host.Ask("clipboard", "clipboard ")), "from wine");

  host.Send("copy text from the host");
  ASSERT_FALSE(wine.Next("notify text from=Hosty").empty()) << wine.Transcript();
  EXPECT_EQ(TextOf(wine.Ask("clipboard", "clipboard ")), "from the host");

  wine.Send("quit");
  host.Send("quit");
  EXPECT_EQ(wine.Process().Finish(kWineLimit), 0) << wine.Transcript();
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
