// The windows build's peer console under Wine against this build's console, in one network
// namespace (see WineConsoleTest): a text that another Wine program copies reaches the host
// console's clipboard, and a text copied on the host reaches the Wine clipboard; a large image
// the Wine console sends to a host console that stops reading for 1 s arrives whole.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/components/support/test_images.h"
#include "tests/support/line_field.h"
#include "tests/ui/support/console_process.h"
#include "tests/ui/support/receive_pause.h"
#include "tests/ui/support/wine_console_test.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;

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

class PeerConsoleWineTest : public WineConsoleTest {};

TEST_F(PeerConsoleWineTest, TextCopiedByAWineProgramReachesTheHostAndTheOtherWayRound) {
  Console host(Console::InNamespace(link, 0, hostData, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  Console wine(WineConsole(hostId));
  ASSERT_TRUE(WineConnects(wine, host, hostId));

  ChildProcess copier(UnderWine({clipboardProgram.string(), "13", UnicodeTextHex("from wine")}));
  EXPECT_EQ(copier.Finish(kWineLimit), 0);
  ASSERT_FALSE(host.Next("notify text from=Wino").empty()) << host.Transcript();
  EXPECT_EQ(LineField(host.Ask("clipboard", "clipboard "), "text"), "from wine");

  host.Send("copy text from the host");
  ASSERT_FALSE(wine.Next("notify text from=Hosty").empty()) << wine.Transcript();
  EXPECT_EQ(LineField(wine.Ask("clipboard", "clipboard "), "text"), "from the host");

  wine.Send("quit");
  host.Send("quit");
  EXPECT_EQ(wine.Process().Finish(kWineLimit), 0) << wine.Transcript();
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

// Regression: the windows build read no count of what the peer took, so its send failed once
// a 200 ms wait found no room, and any receiver that stopped for longer lost its session.
TEST_F(PeerConsoleWineTest, ALargeImageReachesAHostThatStopsReadingForASecond) {
  Console host(Console::InNamespace(link, 0, hostData, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  Console wine(WineConsole(hostId));
  ASSERT_TRUE(WineConnects(wine, host, hostId));
  const std::size_t hostFrom = host.Process().Lines().size();
  const std::size_t wineFrom = wine.Process().Lines().size();

  // 2048 x 2048 pixels of noise: a PNG of 16 MiB.
  const std::filesystem::path image = folder / "large.png";
  WriteBytesFile(image, BuildNoisePng(2048, 2048));
  ReceivePause pause(host);
  wine.Send("copy png Z:" + image.string());
  // Well into the item: more than the host's socket buffers hold (the link is the loopback,
  // whose count has both directions).
  ASSERT_TRUE(pause.PauseAfter(8 << 20, std::chrono::seconds(1))) << wine.Transcript();
  const std::string arrived = host.Next(
      [](const std::string& line) {
        return StartsWith(line, "received kind=5 ") || StartsWith(line, "state ");
      },
      kWineLimit);
  ASSERT_TRUE(StartsWith(arrived, "received kind=5 ")) << arrived << wine.Transcript() << WineLog();
  EXPECT_EQ(LineField(arrived, "sha256"), LineField(wine.Ask("clipboard", "clipboard "), "sha256"));
  for (auto [console, from] : {std::pair{&host, hostFrom}, {&wine, wineFrom}}) {
    const auto& lines = console->Process().Lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      EXPECT_FALSE(StartsWith(lines[i], "state ")) << "the session changed: " << lines[i];
    }
  }
  const std::string log = WineLog();
  EXPECT_EQ(log.find("disconnect begin"), std::string::npos) << log;

  wine.Send("quit");
  host.Send("quit");
  EXPECT_EQ(wine.Process().Finish(kWineLimit), 0) << wine.Transcript();
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
