#include "ui/console/peer_console_program.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>

#include "network/log/log.h"
#include "ui/console/console_data_folder.h"
#include "ui/console/console_output.h"
#include "ui/console/data_folder_lock.h"
#include "ui/console/peer_console.h"
#include "ui/console/peer_console_events.h"

namespace Quillbay::UI {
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

int RunPeerConsoleProgram(const std::vector<std::string>& commandLine) {
  UseLineFeedEndings();
  std::string error;
  const std::optional<PeerConsoleArguments> arguments =
      ParsePeerConsoleArguments(commandLine, error);
  if (!arguments) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), PeerConsoleUsage().c_str());
    return kBadCommandLine;
  }
  if (arguments->help) {
    std::fputs(PeerConsoleUsage().c_str(), stdout);
    return 0;
  }
  // Before anything reads or writes the folder's state, logs included.
  const DataFolderLock lock(arguments->dataFolder);
  if (!lock.Held()) {
    WriteLine(ErrorLine(lock.Error()));
    return kCannotRun;
  }
  UseConsoleDataFolder(arguments->dataFolder);
  Network::EnableFileLogging(arguments->dataFolder / "Logs");
  int status = 0;
  {
    PeerConsole console(*arguments, WriteLine);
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

}  // namespace Quillbay::UI
