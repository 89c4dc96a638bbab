#pragma once
// The fixture of the tests that run the windows build's peer console under Wine beside this
// build's console, in one network namespace: a Wine prefix of the test's own with its
// wineserver inside the namespace (Wine makes sockets there), the Wine console's data folder
// and log, and the Wine console started and connected to the host console. The Wine side opens
// the connection (Wine has no TLS server role) and is told of the host console on its command
// line, since Wine refuses the interface scoping of every address that discovery finds. Needs
// root, Wine and the windows build; skips otherwise. Host build only.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {

// A cold Wine start in a fresh namespace takes seconds; the limit only guards against a hang.
inline constexpr std::chrono::seconds kWineLimit{120};

class WineConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
    for (const std::filesystem::path& program : {console, clipboardProgram}) {
      if (!std::filesystem::exists(program)) GTEST_SKIP() << "the windows build has no " << program;
    }
    if (!RunCommand("command -v wine")) GTEST_SKIP() << "wine is not installed";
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
  std::vector<std::string> UnderWine(const std::vector<std::string>& program) const {
    return UnderWineInNamespace(link, 0, Prefix(), {}, program);
  }
  // The Wine console "Wino", accepting first pairings, told of the host console whose ready
  // line gave `hostId` (listening on 15040 as "Hosty").
  std::vector<std::string> WineConsole(const std::string& hostId) const {
    return UnderWine({console.string(), "--data", "Z:" + (folder / "wine").string(), "--name",
                      "Wino", "--pairing", "accept", "--peer", hostId + ",::1,15040,Hosty"});
  }
  // Once `wine` is ready, it connects to `host` (whose id is `hostId`); both report one device
  // connected.
  ::testing::AssertionResult WineConnects(ConsoleProcess& wine, ConsoleProcess& host,
                                          const std::string& hostId) const {
    if (wine.Next([](const std::string& line) { return StartsWith(line, "ready "); }, kWineLimit)
            .empty() ||
        !WaitUntilListed(wine, hostId)) {
      return ::testing::AssertionFailure() << wine.Transcript() << WineLog();
    }
    wine.Send("connect Hosty");
    if (host.Next("state 3 Connected to 1 devices").empty() ||
        wine.Next("state 3 Connected to 1 devices").empty()) {
      return ::testing::AssertionFailure() << host.Transcript() << wine.Transcript() << WineLog();
    }
    return ::testing::AssertionSuccess();
  }

  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path console = windowsBuild / "quillbay-peer.exe";
  const std::filesystem::path clipboardProgram = windowsBuild / "clipboard_program.exe";
  NetnsLink link;
  TempFolder folder, hostData;
};

}  // namespace Quillbay::Testing
