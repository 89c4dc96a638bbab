// What strangers can make a peer hold, on the host build (run it from the bench preset): one
// peer console, and eight TLS clients that never pair, each sending Device Hello frames that
// announce 128 MiB and then as much of the 128 MiB as the console takes, again and again, while
// a good peer pairs with the console. Prints the console's peak resident memory (VmHWM) beside
// its resident memory before the strangers came, both measured in the same run, and how long
// the good peer took to pair.
//
// Arguments: [--strangers N] [--seconds S].
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/framing/frame_header.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/netns_link.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/line_field.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Testing {
namespace {

using Clock = std::chrono::steady_clock;
namespace Type = Components::SessionPacketType;

// A "VmRSS" or "VmHWM" line of /proc/<pid>/status, in MiB; negative when not found.
double StatusMiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return -1;
}

// Connects again and again, each time announcing a Hello of the largest frame and sending its
// bytes until the console refuses them; the bytes the console took, in all.
std::uint64_t Stranger(std::uint16_t port, std::size_t index, const std::atomic<bool>& stop) {
  const auto header = Network::EncodeFrameHeader(Network::kMaxFrameLength, Type::kHello);
  const std::vector<std::uint8_t> chunk(1 << 20, static_cast<std::uint8_t>('a' + index));
  std::uint64_t sent = 0;
  while (!stop) {
    Components::Testing::ScriptedPeer peer;
    if (!peer.Connect(port) || !peer.SendRaw(header.data(), header.size())) continue;
    for (std::size_t at = 8; at < Network::kMaxFrameLength && !stop; at += chunk.size()) {
      const std::size_t size = std::min<std::size_t>(chunk.size(), Network::kMaxFrameLength - at);
      if (!peer.SendRaw(chunk.data(), size)) break;
      sent += size;
    }
  }
  return sent;
}

int Run(int strangers, int seconds) {
  Network::Testing::UseTestTlsIdentity();
  TempFolder data;
  ChildProcess console({QUILLBAY_PEER_CONSOLE, "--data", data.Path().string(), "--name", "Target",
                        "--pairing", "accept", "--peer", "nobody,::1,9,Nobody"});
  const std::string ready =
      console.WaitForLine([](const std::string& line) { return line.rfind("ready ", 0) == 0; },
                          std::chrono::seconds(20));
  if (ready.empty()) {
    std::fprintf(stderr, "the console did not start\n");
    return 1;
  }
  const auto port = static_cast<std::uint16_t>(std::stoul(LineField(ready, "port")));
  const double before = StatusMiB(console.Pid(), "VmRSS");

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<std::uint64_t> sent(static_cast<std::size_t>(strangers));
  for (int i = 0; i < strangers; ++i) {
    threads.emplace_back([&, i] { sent[static_cast<std::size_t>(i)] = Stranger(port, i, stop); });
  }
  const auto start = Clock::now();
  // The strangers here share the good peer's address, whose handshakes the server takes only
  // a few at a time: the good peer tries again when it is turned away, as a peer's automatic
  // connection would. From another computer it would not be turned away.
  std::unique_ptr<Components::Testing::ScriptedPeer> good;
  bool paired = false;
  int attempts = 0;
  while (!paired && Clock::now() - start < std::chrono::seconds(20)) {
    ++attempts;
    good = std::make_unique<Components::Testing::ScriptedPeer>();
    paired = good->PairAndActivate(port, "quillbay-clipboard-" + std::string(32, '4'));
  }
  const double pairSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    console.WaitForLine([](const std::string&) { return false; }, std::chrono::milliseconds(200));
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  const double peak = StatusMiB(console.Pid(), "VmHWM");
  std::uint64_t total = 0;
  for (const std::uint64_t bytes : sent) total += bytes;

  std::printf("%d strangers sending 128 MiB Device Hellos for %d s: %.1f MiB handed to TLS\n",
              strangers, seconds, total / 1048576.0);
  std::printf("  console resident memory before them: %.1f MiB; peak with them: %.1f MiB\n", before,
              peak);
  std::printf("  a good peer from the strangers' address %s in %.2f s meanwhile (%d attempts)\n",
              paired ? "paired" : "did NOT pair", pairSeconds, attempts);
  console.SendLine("quit");
  console.Finish(std::chrono::seconds(20));
  return paired ? 0 : 1;
}

}  // namespace
}  // namespace Quillbay::Testing

int main(int argc, char** argv) {
  int strangers = 8;
  int seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--strangers") == 0) strangers = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
  }
  return Quillbay::Testing::Run(strangers, seconds);
}
