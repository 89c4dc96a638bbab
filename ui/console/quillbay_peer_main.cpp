// quillbay-peer: one peer network driven by commands on standard input, one event a line on
// standard output. See peer_console.h and the README's developer notes.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "components/files/handles/open_handle_capacity.h"
#include "network/log/log.h"
#include "ui/console/console_data_folder.h"
#include "ui/console/console_output.h"
#include "ui/console/data_folder_lock.h"
#include "ui/console/peer_console.h"
#include "ui/console/peer_console_events.h"

namespace {

// Exit codes: 0 after quit or the end of input (and for --help), 1 when the peer network
// cannot run, 2 for a bad command line.
constexpr int kCannotRun = 1;
constexpr int kBadCommandLine = 2;

void WriteLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quillbay;
  UI::UseLineFeedEndings();
  // A transfer holds every item it sends open: the soft limit a POSIX process starts with
  // (often 1,024) is raised to the hard one before anything is opened.
  Components::Files::EnsureOpenHandleCapacity();
  std::string error;
  const std::optional<UI::PeerConsoleArguments> arguments =
      UI::ParsePeerConsoleArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!arguments) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), UI::PeerConsoleUsage().c_str());
    return kBadCommandLine;
  }
  if (arguments->help) {
    std::fputs(UI::PeerConsoleUsage().c_str(), stdout);
    return 0;
  }
  // Before anything reads or writes the folder's state, logs included.
  const UI::DataFolderLock lock(arguments->dataFolder);
  if (!lock.Held()) {
    WriteLine(UI::ErrorLine(lock.Error()));
    return kCannotRun;
  }
  UI::UseConsoleDataFolder(arguments->dataFolder);
  Network::EnableFileLogging(arguments->dataFolder / "Logs");
  int status = 0;
  {
    UI::PeerConsole console(*arguments, WriteLine);
    if (console.Start()) {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!console.Handle(line)) break;
      }
    } else {
      status = kCannotRun;
    }
    console.Stop();
  }
  Network::DisableFileLogging();
  return status;
}
