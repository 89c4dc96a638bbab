// quillbay-peer: one peer network driven by commands on standard input, one event a line on
// standard output. See peer_console.h and the README's developer notes.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "network/log/log.h"
#include "ui/console/console_data_folder.h"
#include "ui/console/peer_console.h"

namespace {

void WriteLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Quillbay;
  std::string error;
  const std::optional<UI::PeerConsoleArguments> arguments =
      UI::ParsePeerConsoleArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!arguments) {
    std::fprintf(stderr,
                 "%s\nusage: quillbay-peer --data DIR [--port N] [--name TEXT] "
                 "[--pairing accept|refuse|ask]\n",
                 error.c_str());
    return 2;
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
      status = 1;
    }
    console.Stop();
  }
  Network::DisableFileLogging();
  return status;
}
