// The windows build's peer console under Wine against this build's console, in one network
// namespace (see WineConsoleTest): a text that another Wine program copies reaches the host
// console's clipboard, and a text copied on the host reaches the Wine clipboard.
#include <gtest/gtest.h>

#include "tests/support/line_field.h"
#include "tests/ui/support/console_process.h"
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

}  // namespace
}  // namespace Quillbay::Testing
