#pragma once
// Makes a console stop reading for a while in the middle of an item, as a receiver busy with
// a large item (or a stalled link) does: once its network namespace has taken `after` bytes
// more than when the pause was armed, the process is frozen (SIGSTOP) for `length` and then
// let go on. Host build only; the console must be this build's, whose process is the one the
// test started (ip netns exec, nice and env all exec it).

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/wait_until.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {

// The bytes every interface of the process's network namespace has received, loopback
// included; -1 when they cannot be read.
inline long long NamespaceReceivedBytes(pid_t pid) {
  std::ifstream dev("/proc/" + std::to_string(pid) + "/net/dev");
  if (!dev) return -1;
  std::string line;
  long long total = 0;
  // Two header lines, then "name: rx_bytes rx_packets ...".
  for (int header = 0; header < 2 && std::getline(dev, line); ++header) {
  }
  while (std::getline(dev, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    long long received = 0;
    if (fields >> received) total += received;
  }
  return total;
}

class ReceivePause {
 public:
  // Arms the pause of `console`: counts from what its namespace has received now.
  explicit ReceivePause(ConsoleProcess& console)
      : console(console), pid(console.Process().Pid()), armedAt(NamespaceReceivedBytes(pid)) {}

  // Waits (up to `limit`, a hang guard) until the namespace has taken `after` more bytes, then
  // freezes the console for `length`. False when the bytes never came or the console is gone.
  bool PauseAfter(long long after, std::chrono::milliseconds length,
                  std::chrono::milliseconds limit = std::chrono::minutes(10)) {
    if (armedAt < 0) return false;
    if (!WaitUntil([&] { return NamespaceReceivedBytes(pid) - armedAt >= after; }, limit)) {
      return false;
    }
    if (!console.Process().Signal(SIGSTOP)) return false;
    // The pause is the test's subject, not a wait for a result.
    std::this_thread::sleep_for(length);
    return console.Process().Signal(SIGCONT);
  }

 private:
  ConsoleProcess& console;
  const pid_t pid;
  const long long armedAt;
};

}  // namespace Quillbay::Testing
