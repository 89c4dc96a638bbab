// Sessions on real links (run it from the bench preset, as root): three peer consoles in
// network namespaces on one bridged link, Alpha paired with Beta and Gamma, Gamma's side
// limited to 2 Mbit/s by tc. Alpha copies a 64 MiB PNG: the time until it has arrived at Beta
// is printed beside plain TCP moving 64 MiB on Beta's link, measured in the same run; and the
// gaps between the PINGs Beta received while the item went out (its heartbeat must not wait
// for Gamma) beside the gaps of an idle spell just before. Gamma is still receiving when a run
// ends (the item holds its link for more than four minutes); its session and what it costs the
// others is what is measured. Prints each run and the medians.
//
// Arguments: [--runs N] (3 by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/components/support/test_images.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/console_process.h"
#include "tests/ui/support/slow_link.h"

namespace Quillbay::Testing {
namespace {

constexpr std::chrono::minutes kLimit{10};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

// The widest and the mean gap, in ms, between the PINGs in `arrivals` that came in [from, to].
struct Gaps {
  double widest = 0;
  double mean = 0;
};
Gaps GapsBetween(const std::vector<std::int64_t>& arrivals, std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> inside;
  for (const std::int64_t at : arrivals) {
    if (at >= from && at <= to) inside.push_back(at);
  }
  Gaps gaps;
  if (inside.size() < 2) return gaps;
  for (std::size_t i = 1; i < inside.size(); ++i) {
    gaps.widest = std::max(gaps.widest, static_cast<double>(inside[i] - inside[i - 1]));
  }
  gaps.mean = static_cast<double>(inside.back() - inside.front()) / (inside.size() - 1);
  return gaps;
}

int Run(int runs) {
  NetnsLink link(3);
  if (!link.Ready()) {
    std::fprintf(stderr, "no namespace link: %s\n", link.Error().c_str());
    return 1;
  }
  TempFolder alphaData, betaData, gammaData, files;
  ConsoleProcess alpha(ConsoleProcess::InNamespace(link, 0, alphaData, "Alpha"));
  ConsoleProcess beta(ConsoleProcess::InNamespace(link, 1, betaData, "Beta", Traced()));
  ConsoleProcess gamma(ConsoleProcess::InNamespace(link, 2, gammaData, "Gamma", Traced()));
  if (!HubConnectsBetaAndGamma(alpha, beta, gamma)) {
    std::fprintf(stderr, "the consoles did not connect:\n%s\n%s\n%s\n", alpha.Transcript().c_str(),
                 beta.Transcript().c_str(), gamma.Transcript().c_str());
    return 1;
  }
  if (!RunCommand("ip netns exec " + link.BridgeNamespace() + " tc qdisc add dev " +
                  link.BridgePort(2) + " root tbf rate 2mbit burst 32kb latency 400ms")) {
    std::fprintf(stderr, "tc could not limit the link\n");
    return 1;
  }
  std::vector<double> item, plain, busyWidest, idleWidest, busyMean, idleMean;
  bool failed = false;
  for (int run = 0; run < runs && !failed; ++run) {
    plain.push_back(PlainTcpSeconds(link, 0, 1, std::size_t{64} << 20));
    // An idle spell of 20 s first: the heartbeat as it is with nothing on the links.
    const std::int64_t idleFrom = NowMs();
    beta.Next([&](const std::string& line) {
      return StartsWith(line, "heartbeat received PING ") &&
             std::stoll(LineField(line, "at")) > idleFrom + 20'000;
    });
    const std::int64_t idleTo = NowMs();

    const std::filesystem::path image = files / ("image" + std::to_string(run) + ".png");
    WriteBytesFile(image, BuildNoisePng(4096, 4096, 0x9E3779B97F4A7C15u + run));
    // The sessions' state lines of their start are in the transcripts: only a new one tells
    // of a session that ended during the run.
    const std::size_t gammaStates = gamma.Count("state ");
    const std::size_t betaStates = beta.Count("state ");
    const std::int64_t copiedAt = NowMs();
    alpha.Send("copy png " + image.string());
    const std::string arrived = beta.Next(
        [](const std::string& line) {
          return StartsWith(line, "received kind=5 ") || StartsWith(line, "state ");
        },
        kLimit);
    const std::int64_t arrivedAt = NowMs();
    // And the heartbeat for 10 s more, while Gamma is still being sent the item.
    beta.Next([&](const std::string& line) {
      return StartsWith(line, "heartbeat received PING ") &&
             std::stoll(LineField(line, "at")) > arrivedAt + 10'000;
    });
    failed = !StartsWith(arrived, "received kind=5 ") || gamma.Count("state ") != gammaStates ||
             beta.Count("state ") != betaStates;
    if (failed) {
      std::fprintf(stderr, "run %d failed: %s\n%s\n", run + 1, arrived.c_str(),
                   alpha.Transcript().c_str());
      break;
    }
    item.push_back((arrivedAt - copiedAt) / 1000.0);
    const std::vector<std::int64_t> pings = PingArrivals(beta);
    const Gaps busy = GapsBetween(pings, copiedAt, arrivedAt + 10'000);
    const Gaps idle = GapsBetween(pings, idleFrom, idleTo);
    busyWidest.push_back(busy.widest);
    busyMean.push_back(busy.mean);
    idleWidest.push_back(idle.widest);
    idleMean.push_back(idle.mean);
    std::printf(
        "run %d: 64 MiB image at the fast peer in %.2f s (plain TCP 64 MiB: %.2f s); its PING "
        "gaps while the item went out: widest %.0f ms, mean %.0f ms (idle: widest %.0f ms, mean "
        "%.0f ms)\n",
        run + 1, item.back(), plain.back(), busy.widest, busy.mean, idle.widest, idle.mean);
    std::fflush(stdout);
    std::filesystem::remove(image);
  }
  if (!item.empty()) {
    std::printf("medians of %zu runs, a third peer at 2 Mbit/s:\n", item.size());
    std::printf("  64 MiB to the fast peer %.2f s, plain TCP %.2f s: %.2f times\n", Median(item),
                Median(plain), Median(item) / Median(plain));
    std::printf(
        "  the fast peer's PING gaps while the item went out: widest %.0f ms, mean %.0f ms; idle: "
        "widest %.0f ms, mean %.0f ms\n",
        Median(busyWidest), Median(busyMean), Median(idleWidest), Median(idleMean));
  }
  for (ConsoleProcess* console : {&alpha, &beta, &gamma}) {
    console->Send("quit");
    console->Process().Finish(std::chrono::seconds(30));
  }
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace Quillbay::Testing

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  return Quillbay::Testing::Run(runs);
}
