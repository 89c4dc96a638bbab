// One slow peer as the user meets it: three quillbay-peer processes in network namespaces on
// one bridged link, Alpha paired with Beta and Gamma, and Gamma's side of the link limited by
// tc. Alpha copies a large PNG: Beta receives it as fast as its own link allows and keeps its
// session and its heartbeat (its gaps between PINGs stay under 3 s), and Gamma receives it
// whole at the pace of its link, its session alive throughout and in the seconds after, when
// heartbeats that queued behind the item's tail come late. The figures are printed beside
// plain TCP over the same links, measured in the same run.
//
// Run alone (it is listed among the serial tests): its times mean little beside other load.
// QUILLBAY_SLOW_LINK_RATE (a tc rate, default "2mbit"), QUILLBAY_SLOW_LINK_QUEUE (how much
// the link's queue holds, as tbf's "latency" or "limit", default "latency 400ms") and
// QUILLBAY_SLOW_LINK_SIDE (the image's width and height, default 1024: a PNG of 4 MiB) let a
// measurement run try other links and sizes. The suite's defaults keep the slow peer busy for
// about 20 s; 20mbit with side 4096 (64 MiB) is the case a user with one peer on weak Wi-Fi meets.
// Needs root; skips otherwise.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/support/test_images.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

std::string Setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Milliseconds of CLOCK_MONOTONIC, the clock of the consoles' "at=" fields.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// Seconds that plain TCP takes to move `bytes` from a side of `link` to another, measured at
// the receiver from the connection to the last byte; negative when it could not be measured.
double PlainTcpSeconds(const NetnsLink& link, int from, int to, std::size_t bytes) {
  constexpr std::uint16_t kPort = 15041;
  std::promise<bool> listening;
  std::future<double> received = std::async(std::launch::async, [&] {
    if (!EnterNetworkNamespace(link.Namespace(to))) {
      listening.set_value(false);
      return -1.0;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, link.Ipv4(to).c_str(), &address.sin_addr);
    const bool ready = bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(server, 1) == 0;
    listening.set_value(ready);
    const int client = ready ? accept(server, nullptr, nullptr) : -1;
    close(server);
    if (client < 0) return -1.0;
    const auto start = Clock::now();
    std::vector<char> buffer(1 << 20);
    std::size_t got = 0;
    for (ssize_t n; got < bytes && (n = recv(client, buffer.data(), buffer.size(), 0)) > 0;) {
      got += static_cast<std::size_t>(n);
    }
    close(client);
    return got == bytes ? Seconds(Clock::now() - start).count() : -1.0;
  });
  if (!listening.get_future().get()) return received.get();
  std::thread sender([&] {
    if (!EnterNetworkNamespace(link.Namespace(from))) return;
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, link.Ipv4(to).c_str(), &address.sin_addr);
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::vector<char> chunk(1 << 20, 'x');
      for (std::size_t sent = 0; sent < bytes;) {
        const ssize_t n = send(socketFd, chunk.data(), std::min(chunk.size(), bytes - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    close(socketFd);
  });
  sender.join();
  return received.get();
}

// TCP's retransmission time-outs in a namespace so far (TCPTimeouts of /proc/net/netstat).
long long RetransmissionTimeouts(const std::string& space) {
  FILE* pipe = popen(("ip netns exec " + space + " cat /proc/net/netstat").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  // Two "TcpExt:" lines: the names, then the values in the same order.
  const std::size_t names = text.find("TcpExt:");
  const std::size_t values = text.find("TcpExt:", names + 1);
  if (names == std::string::npos || values == std::string::npos) return -1;
  std::istringstream nameWords(text.substr(names, text.find('\n', names) - names));
  std::istringstream valueWords(text.substr(values, text.find('\n', values) - values));
  for (std::string name, value; nameWords >> name && valueWords >> value;) {
    if (name == "TCPTimeouts") return std::stoll(value);
  }
  return -1;
}

// The arrival times of the PINGs a console traced; its "at=" values.
std::vector<std::int64_t> PingArrivals(ConsoleProcess& console) {
  std::vector<std::int64_t> times;
  for (const std::string& line : console.Process().Lines()) {
    if (StartsWith(line, "heartbeat received PING "))
      times.push_back(std::stoll(LineField(line, "at")));
  }
  return times;
}

// A console that prints each heartbeat packet it sends and receives.
ConsoleProcess::Options Traced() {
  ConsoleProcess::Options options;
  options.extra = {"--heartbeat-trace"};
  return options;
}

class PeerConsoleSlowLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }

  NetnsLink link{3};
  TempFolder alphaData, betaData, gammaData, files;
  ConsoleProcess alpha{ConsoleProcess::InNamespace(link, 0, alphaData, "Alpha")};
  ConsoleProcess beta{ConsoleProcess::InNamespace(link, 1, betaData, "Beta", Traced())};
  ConsoleProcess gamma{ConsoleProcess::InNamespace(link, 2, gammaData, "Gamma", Traced())};
};

TEST_F(PeerConsoleSlowLinkTest, ALargeCopyReachesAFastAndASlowPeerAndNeitherSessionEnds) {
  const std::string rate = Setting("QUILLBAY_SLOW_LINK_RATE", "2mbit");
  const std::string queue = Setting("QUILLBAY_SLOW_LINK_QUEUE", "latency 400ms");
  const auto side =
      static_cast<std::uint32_t>(std::stoul(Setting("QUILLBAY_SLOW_LINK_SIDE", "1024")));
  std::pair<std::string, std::string> ids;
  ASSERT_TRUE(HubConnectsBetaAndGamma(alpha, beta, gamma, &ids));
  const auto& [betaId, gammaId] = ids;

  // What goes to Gamma waits in the bridge port's queue, which lets it out at the rate.
  ASSERT_TRUE(RunCommand("ip netns exec " + link.BridgeNamespace() + " tc qdisc add dev " +
                         link.BridgePort(2) + " root tbf rate " + rate + " burst 32kb " + queue))
      << "tc could not limit the link";
  constexpr std::size_t kProbeBytes = 64 << 20;
  const double fastPlain = PlainTcpSeconds(link, 0, 1, kProbeBytes);
  const double slowPlain = PlainTcpSeconds(link, 0, 2, 2 << 20);  // Its rate, from 2 MiB.

  const std::filesystem::path image = files / "large.png";
  WriteBytesFile(image, BuildNoisePng(side, side));
  const std::size_t beforeBeta = beta.Process().Lines().size();
  const std::size_t beforeGamma = gamma.Process().Lines().size();
  const std::size_t beforeAlpha = alpha.Process().Lines().size();
  const long long timeoutsBefore = RetransmissionTimeouts(link.Namespace(0));
  const std::int64_t copiedAt = NowMs();
  alpha.Send("copy png " + image.string());
  // The sanitized build encodes and sends 64 MiB slowly, the more so on a busy machine.
  const std::string atBeta =
      beta.Next([](const std::string& line) { return StartsWith(line, "received kind=5 "); },
                std::chrono::minutes(10));
  const std::int64_t betaAt = NowMs();
  ASSERT_FALSE(atBeta.empty()) << beta.Transcript();
  // A state line would tell of its session's end: the item would never come then.
  const std::string atGamma = gamma.Next(
      [](const std::string& line) {
        return StartsWith(line, "received kind=5 ") || StartsWith(line, "state ");
      },
      std::chrono::minutes(20));
  const std::int64_t gammaAt = NowMs();
  std::printf("  Alpha's TCP retransmission time-outs during the copy: %lld\n",
              RetransmissionTimeouts(link.Namespace(0)) - timeoutsBefore);
  ASSERT_TRUE(StartsWith(atGamma, "received kind=5 ")) << gamma.Transcript() << alpha.Transcript();

  // The heartbeat frames that followed the item waited behind its tail wherever it was
  // queued: a session whose PONG came late ends within seconds of the arrival, so its end is
  // awaited a little longer than the 5 s deadline before the sessions are looked at.
  const std::string late = gamma.Next(
      [](const std::string& line) { return StartsWith(line, "state "); }, std::chrono::seconds(6));
  EXPECT_TRUE(late.empty()) << "the slow peer's session ended after the item came: " << late << "\n"
                            << alpha.Transcript();

  const std::string sent = alpha.Ask("clipboard", "clipboard ");
  const double bytes = std::stod(LineField(sent, "bytes"));
  EXPECT_EQ(LineField(atBeta, "sha256"), LineField(sent, "sha256"));
  EXPECT_EQ(LineField(atGamma, "sha256"), LineField(sent, "sha256"))
      << "the slow peer has it whole";
  for (ConsoleProcess* console : {&alpha, &beta, &gamma}) {
    const auto& lines = console->Process().Lines();
    const std::size_t from = console == &alpha  ? beforeAlpha
                             : console == &beta ? beforeBeta
                                                : beforeGamma;
    for (std::size_t i = from; i < lines.size(); ++i) {
      EXPECT_FALSE(StartsWith(lines[i], "state ")) << "the session changed: " << lines[i];
    }
  }
  EXPECT_TRUE(WaitUntilListed(alpha, betaId, " connected=1")) << alpha.Transcript();
  EXPECT_TRUE(WaitUntilListed(alpha, gammaId, " connected=1")) << alpha.Transcript();

  // Beta's heartbeat over the whole copy: from its last PING before it to its first after
  // Gamma had the item.
  ASSERT_FALSE(beta.Next([&](const std::string& line) {
                     return StartsWith(line, "heartbeat received PING ") &&
                            std::stoll(LineField(line, "at")) > gammaAt;
                   })
                   .empty())
      << beta.Transcript();
  const std::vector<std::int64_t> pings = PingArrivals(beta);
  ASSERT_TRUE(!pings.empty() && pings.front() < copiedAt) << beta.Transcript();
  std::int64_t widest = 0;
  for (std::size_t i = 1; i < pings.size(); ++i) {
    if (pings[i] > copiedAt - 3000) widest = std::max(widest, pings[i] - pings[i - 1]);
  }
  const std::vector<std::int64_t> gammaPings = PingArrivals(gamma);
  std::int64_t gammaWidest = 0;
  for (std::size_t i = 1; i < gammaPings.size(); ++i) {
    gammaWidest = std::max(gammaWidest, gammaPings[i] - gammaPings[i - 1]);
  }

  const double mib = bytes / (1 << 20);
  std::printf("slow link %s (%s), item %.1f MiB (PNG %u x %u)\n", rate.c_str(), queue.c_str(), mib,
              side, side);
  std::printf(
      "  fast peer: %.2f s from the copy to its arrival; plain TCP moves 64 MiB on its "
      "link in %.2f s\n",
      (betaAt - copiedAt) / 1000.0, fastPlain);
  std::printf(
      "  slow peer: %.2f s from the copy to its arrival; plain TCP on its link: "
      "%.2f MiB/s, %.2f s for the item\n",
      (gammaAt - copiedAt) / 1000.0, 2.0 / slowPlain, mib * slowPlain / 2.0);
  std::printf("  fast peer's widest gap between PINGs: %lld ms; slow peer's: %lld ms\n",
              static_cast<long long>(widest), static_cast<long long>(gammaWidest));
  EXPECT_LT(widest, 3000) << beta.Transcript();

  for (ConsoleProcess* console : {&alpha, &beta, &gamma}) {
    console->Send("quit");
    EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
  }
}

}  // namespace
}  // namespace Quillbay::Testing
