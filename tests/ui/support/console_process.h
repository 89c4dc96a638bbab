#pragma once
// A peer console of a test (quillbay-peer of this build, or the windows build's under Wine),
// driven through its standard input and output, with the lines it wrote. Host build only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/line_field.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Testing {

// Publishing takes about 1.3 s, a resolve and a probe well under one; the limits only guard
// against a hang.
inline constexpr std::chrono::seconds kConsoleLimit{60};

inline bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0;
}

// A file for a console to copy.
inline void WriteBytesFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class ConsoleProcess {
 public:
  explicit ConsoleProcess(const std::vector<std::string>& argv)
      : process(std::make_unique<ChildProcess>(argv)) {}

  struct Options {
    std::string port = "15040";      // "0": any free port, as the program takes by default.
    std::string pairing = "accept";  // Or "ask", "refuse".
    std::string hostName;            // Set: a host name of its own, as on a real LAN.
    std::vector<std::string> extra;  // Arguments after the others.
    // False: at nice 0, as a user's program runs (the benchmarks); see below.
    bool raised = true;
    std::string program;  // Another build's console; empty: this build's.
  };

  // This build's console in a side of `link`, on the peer port, accepting first pairings.
  static std::vector<std::string> InNamespace(const NetnsLink& link, int side,
                                              const TempFolder& data, const std::string& name) {
    return InNamespace(link, side, data, name, Options());
  }
  static std::vector<std::string> InNamespace(const NetnsLink& link, int side,
                                              const TempFolder& data, const std::string& name,
                                              const Options& options) {
    std::vector<std::string> argv = {"ip", "netns", "exec", link.Namespace(side)};
    if (!options.hostName.empty()) {
      // A namespace of host names of its own, where this one process sets its name.
      argv.insert(argv.end(), {"unshare", "--uts", "sh", "-c",
                               "hostname " + options.hostName + " && exec \"$0\" \"$@\""});
    }
    // A temporary folder of its own: the consoles of a test share a machine, and the last file
    // transfer manager of each removes the fixed paste marker's folder in the temporary folder
    // as it ends, under any other console that still uses it.
    const std::filesystem::path temporary = data / "tmp";
    std::filesystem::create_directories(temporary);
    // Before the other programs of the suite: each console stands for a computer of its own,
    // and a peer left without a turn for seconds because other tests have the processors is
    // judged stalled by its sender (the tests run as root, which may raise a priority).
    if (options.raised) argv.insert(argv.end(), {"nice", "-n", "-10"});
    argv.insert(argv.end(), {"env", "TMPDIR=" + temporary.string()});
    argv.insert(argv.end(), {options.program.empty() ? QUILLBAY_PEER_CONSOLE : options.program,
                             "--data", data.Path().string(), "--port", options.port, "--name", name,
                             "--pairing", options.pairing});
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    return argv;
  }

  // The first line from here on that `match` accepts; empty after the limit.
  std::string Next(const std::function<bool(const std::string&)>& match,
                   std::chrono::milliseconds limit = kConsoleLimit) {
    const std::size_t from = process->Lines().size();
    std::size_t index = 0;
    return process->WaitForLine(
        [&](const std::string& line) { return index++ >= from && match(line); }, limit);
  }
  std::string Next(const std::string& prefix) {
    return Next([&](const std::string& line) { return StartsWith(line, prefix); });
  }
  // Sends a command and returns its answer, the next line that starts with `prefix`.
  std::string Ask(const std::string& command, const std::string& prefix) {
    const std::size_t from = process->Lines().size();
    Send(command);
    std::size_t index = 0;
    return process->WaitForLine(
        [&](const std::string& line) { return index++ >= from && StartsWith(line, prefix); },
        kConsoleLimit);
  }
  // How many lines it ever wrote start with `prefix`.
  std::size_t Count(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& line : process->Lines()) count += StartsWith(line, prefix) ? 1 : 0;
    return count;
  }
  bool Wrote(const std::string& prefix) const { return Count(prefix) > 0; }
  void Send(const std::string& line) { process->SendLine(line); }
  ChildProcess& Process() { return *process; }
  std::string Transcript() const { return process->Transcript(); }

 private:
  std::unique_ptr<ChildProcess> process;
};

// `program` under Wine in a side of `link`, with the prefix, quiet, in a UTF-8 locale, and the
// `extra` environment settings ("NAME=value").
inline std::vector<std::string> UnderWineInNamespace(const NetnsLink& link, int side,
                                                     const std::string& prefix,
                                                     const std::vector<std::string>& extra,
                                                     const std::vector<std::string>& program) {
  std::vector<std::string> argv = {"ip",
                                   "netns",
                                   "exec",
                                   link.Namespace(side),
                                   "env",
                                   "WINEPREFIX=" + prefix,
                                   "WINEDEBUG=-all",
                                   "LC_ALL=C.UTF-8"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("wine");
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// Makes `prefix` a Wine prefix of a test's own: a copy of the windows tests' one when that is
// ready (a fresh one takes several seconds), else a new one made by running wineboot after
// `run` (the environment, and the namespace where the wineserver must run).
inline bool MakeWinePrefix(const std::string& prefix, const std::string& run) {
  const std::filesystem::path made = std::filesystem::path(QUILLBAY_WINDOWS_BUILD) / "wineprefix";
  if (std::filesystem::exists(made / ".quillbay-ready") &&
      RunCommand("cp -a '" + made.string() + "' '" + prefix + "'")) {
    return true;
  }
  return RunCommand("timeout 120 " + run + "wineboot -i");
}

inline std::string IdOf(const std::string& readyLine) { return LineField(readyLine, "id"); }

// Asks for the device list until it shows `id` with `flag` (available, or " connected=1"),
// each wait paced by the console's own "devices changed" events.
inline bool WaitUntilListed(ConsoleProcess& console, const std::string& id,
                            const std::string& flag = " available=1") {
  const std::string wanted = "device " + id + " name=";
  for (int attempt = 0; attempt < 30; ++attempt) {
    console.Send("devices");
    const std::string line = console.Next([&](const std::string& l) {
      return l == "end" || (StartsWith(l, wanted) && l.find(flag) != std::string::npos);
    });
    if (line.empty()) return false;
    if (line != "end") return true;
    console.Next([](const std::string& l) { return l == "devices changed"; },
                 std::chrono::seconds(2));
  }
  return false;
}

// Three consoles started: `hub` connects to `first` and then to `second` (named "Beta" and
// "Gamma"), and both sessions are active. Needs the consoles to accept first pairings. The two
// peers' device ids go to `ids`, when given.
inline ::testing::AssertionResult HubConnectsBetaAndGamma(
    ConsoleProcess& hub, ConsoleProcess& first, ConsoleProcess& second,
    std::pair<std::string, std::string>* ids = nullptr) {
  const std::string hubId = IdOf(hub.Next("ready port=15040 id="));
  const std::string firstId = IdOf(first.Next("ready port=15040 id="));
  const std::string secondId = IdOf(second.Next("ready port=15040 id="));
  if (ids != nullptr) *ids = {firstId, secondId};
  if (hubId.empty() || firstId.empty() || secondId.empty()) {
    return ::testing::AssertionFailure()
           << "not ready" << hub.Transcript() << first.Transcript() << second.Transcript();
  }
  for (auto [peer, id, name] :
       {std::tuple{&first, firstId, "Beta"}, {&second, secondId, "Gamma"}}) {
    if (!WaitUntilListed(hub, id)) return ::testing::AssertionFailure() << hub.Transcript();
    hub.Send(std::string("connect ") + name);
    if (peer->Next("state 3 Connected to 1 devices").empty()) {
      return ::testing::AssertionFailure() << peer->Transcript();
    }
  }
  if (!WaitUntilListed(hub, secondId, " connected=1")) {
    return ::testing::AssertionFailure() << hub.Transcript();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace Quillbay::Testing
