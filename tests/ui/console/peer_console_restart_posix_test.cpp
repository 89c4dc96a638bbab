// A peer that crashes and comes back, as a user meets it: its console is killed with SIGKILL
// long after it was found (its announcement has outlived its lifetime in the others' caches),
// and started again on its data folder with any free port, so that it announces a new one. The
// peers that reached it before reach it again within 10 s, without asking to pair. Two
// settings: two consoles on a veth whose addresses went through duplicate address detection,
// asking the users to pair, each with a host name of its own; and three on a bridge sharing one
// host name, where the restarted one must get back both the link it dialled and the link that
// was dialled to it. Needs root; skips otherwise. Each run waits out a record lifetime (2 min).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/line_field.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;
using std::chrono::seconds;

// How long the others may take to reach the restarted peer.
constexpr auto kBackWithin = seconds(10);
// A peer's service record (SRV) lives 120 s in the others' caches, and nothing refreshes it
// while the peer stays quiet: the time a user spends pairing by hand or working lets it lapse.
// This is that time, not a wait for a result.
constexpr auto kRecordLifetimeAndMore = seconds(130);

struct Setting {
  const char* name;
  int consoles;
  bool addressDetection;
  const char* pairing;
  bool ownHostNames;
};

class PeerConsoleRestartTest : public ::testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    link = std::make_unique<NetnsLink>(GetParam().consoles, GetParam().addressDetection);
    if (!link->Ready()) GTEST_SKIP() << "no namespace link: " << link->Error();
  }

  std::unique_ptr<Console> Start(int side, const TempFolder& data, const std::string& name) {
    Console::Options options;
    options.port = "0";
    options.pairing = GetParam().pairing;
    if (GetParam().ownHostNames) options.hostName = "host-" + name;
    return std::make_unique<Console>(Console::InNamespace(*link, side, data, name, options));
  }

  // `from` connects to `to` by hand, answering yes where the setting asks.
  void Pair(Console& from, const std::string& toName, const std::string& toId, Console& to,
            const std::string& fromName) {
    ASSERT_TRUE(WaitUntilListed(from, toId)) << from.Transcript();
    from.Send("connect " + toName);
    if (std::string(GetParam().pairing) == "ask") {
      ASSERT_FALSE(from.Next("pairing device=" + toName + " ").empty()) << from.Transcript();
      from.Send("pair yes");
      ASSERT_FALSE(to.Next("pairing device=" + fromName + " ").empty()) << to.Transcript();
      to.Send("pair yes");
    }
  }

  // Asks `console` for its state until it says `text` or the time is up.
  static bool StateBecomes(Console& console, const std::string& text,
                           std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
      if (console.Ask("state", "state ") == text) return true;
      console.Next([](const std::string& l) { return l == "devices changed"; }, seconds(1));
    }
    return false;
  }

  std::unique_ptr<NetnsLink> link;
};

TEST_P(PeerConsoleRestartTest, AKilledPeerThatComesBackOnAnotherPortIsReachedAgain) {
  const bool three = GetParam().consoles == 3;
  TempFolder alphaData, betaData, gammaData;
  std::unique_ptr<Console> alpha = Start(0, alphaData, "Alpha");
  std::unique_ptr<Console> beta = Start(1, betaData, "Beta");
  std::unique_ptr<Console> gamma = three ? Start(2, gammaData, "Gamma") : nullptr;
  const std::string betaReady = beta->Next("ready port=");
  const std::string betaId = IdOf(betaReady);
  ASSERT_FALSE(IdOf(alpha->Next("ready port=")).empty()) << alpha->Transcript();
  ASSERT_FALSE(betaId.empty()) << beta->Transcript();

  // Alpha dials Beta; with three, Beta dials Gamma.
  Pair(*alpha, "Beta", betaId, *beta, "Alpha");
  ASSERT_FALSE(alpha->Next("state 3 Connected to 1 devices").empty()) << alpha->Transcript();
  if (three) {
    const std::string gammaId = IdOf(gamma->Next("ready port="));
    ASSERT_FALSE(gammaId.empty()) << gamma->Transcript();
    Pair(*beta, "Gamma", gammaId, *gamma, "Beta");
    ASSERT_FALSE(gamma->Next("state 3 Connected to 1 devices").empty()) << gamma->Transcript();
    ASSERT_TRUE(StateBecomes(*beta, "state 3 Connected to 2 devices",
                             std::chrono::steady_clock::now() + kConsoleLimit))
        << beta->Transcript();
  }

  std::this_thread::sleep_for(kRecordLifetimeAndMore);
  beta->Process().Kill();
  ASSERT_FALSE(alpha->Next("state 1 Discovering").empty()) << alpha->Transcript();
  beta = Start(1, betaData, "Beta");
  const std::string again = beta->Next("ready port=");
  const auto deadline = std::chrono::steady_clock::now() + kBackWithin;
  ASSERT_EQ(IdOf(again), betaId) << beta->Transcript();
  EXPECT_NE(LineField(again, "port"), LineField(betaReady, "port"))
      << "the same port by chance proves nothing";

  EXPECT_FALSE(
      alpha
          ->Next([](const std::string& l) { return l == "state 3 Connected to 1 devices"; },
                 std::chrono::duration_cast<std::chrono::milliseconds>(
                     deadline - std::chrono::steady_clock::now()))
          .empty())
      << "Alpha, which dialled Beta, reaches its new port\n"
      << alpha->Transcript();
  if (three) {
    EXPECT_TRUE(StateBecomes(*beta, "state 3 Connected to 2 devices", deadline))
        << "Beta has both links back\n"
        << beta->Transcript();
  }
  EXPECT_FALSE(beta->Wrote("pairing ")) << beta->Transcript();
  EXPECT_LE(alpha->Count("pairing "), 1u) << alpha->Transcript();

  for (Console* console : {alpha.get(), beta.get(), gamma.get()}) {
    if (console == nullptr) continue;
    console->Send("quit");
    EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PeerConsoleRestartTest,
    ::testing::Values(Setting{"TwoOnAVethAskingWithTheirOwnHostNames", 2, true, "ask", true},
                      Setting{"ThreeOnABridgeSharingOneHostName", 3, false, "accept", false}),
    [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quillbay::Testing
