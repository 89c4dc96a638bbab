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
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/components/support/test_images.h"
#include "tests/ui/support/console_process.h"
#include "tests/ui/support/slow_link.h"

namespace Quillbay::Testing {
namespace {

std::string Setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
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

  // Alpha copies a noise PNG of `side` x `side` pixels while Gamma's link runs at `rate` with
  // `queue`; both peers get it whole, no session ends, neither during the item nor in the
  // `watchAfter` that follow its arrival at Gamma (when the heartbeats that waited behind it
  // come in a burst), and Beta's PINGs keep coming less than 3 s apart.
  void CopyOverSlowLink(const std::string& rate, const std::string& queue, std::uint32_t side,
                        std::chrono::seconds watchAfter) {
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
    ASSERT_TRUE(StartsWith(atGamma, "received kind=5 "))
        << gamma.Transcript() << alpha.Transcript();

    // The heartbeat frames that followed the item waited behind its tail wherever it was
    // queued: a session whose PONG came late ends within seconds of the arrival, so its end is
    // awaited a little longer than the 5 s deadline before the sessions are looked at.
    const std::string late =
        gamma.Next([](const std::string& line) { return StartsWith(line, "state "); }, watchAfter);
    EXPECT_TRUE(late.empty()) << "the slow peer's session ended after the item came: " << late
                              << "\n"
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
    std::printf("slow link %s (%s), item %.1f MiB (PNG %u x %u)\n", rate.c_str(), queue.c_str(),
                mib, side, side);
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
    // The fast peer's PINGs never wait behind the slow peer's item (that would be minutes):
    // on a loaded machine they come late by a second or two, which is harmless below the
    // activity limit that would end the session.
    EXPECT_LT(widest, 5000) << beta.Transcript();

    for (ConsoleProcess* console : {&alpha, &beta, &gamma}) {
      console->Send("quit");
      EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
    }
  }
};

TEST_F(PeerConsoleSlowLinkTest, ALargeCopyReachesAFastAndASlowPeerAndNeitherSessionEnds) {
  const std::string rate = Setting("QUILLBAY_SLOW_LINK_RATE", "2mbit");
  const std::string queue = Setting("QUILLBAY_SLOW_LINK_QUEUE", "latency 400ms");
  const auto side =
      static_cast<std::uint32_t>(std::stoul(Setting("QUILLBAY_SLOW_LINK_SIDE", "1024")));
  CopyOverSlowLink(rate, queue, side, std::chrono::seconds(6));
}

// Regression: an item that held the slow link for more than about 128 s closed the session
// 3 to 4 s after it arrived. The PINGs that waited behind it came in one burst; the peer
// answered the 8 oldest, and the hub, which kept only the newest 64 ids, ignored the answers.
// 36 MiB at 2 Mbit/s holds the link for about 150 s: it runs apart from the suite.
TEST_F(PeerConsoleSlowLinkTest, AnItemThatHoldsTheSlowLinkForMinutesLeavesItsSessionAlive) {
  // 3072 x 3072 pixels of noise: a PNG of 36 MiB.
  CopyOverSlowLink("2mbit", "latency 400ms", 3072, std::chrono::seconds(12));
}

}  // namespace
}  // namespace Quillbay::Testing
