// Two quillbay-peer processes in two network namespaces joined by a veth pair, driven through
// their standard input and output: they find each other by discovery, pair, carry a text both
// ways, come back together by themselves after one is killed and started again, and a user's
// disconnect on one pauses automatic connection on both; each session runs a file-transfer
// manager that ends with it and stops with the console; a pairing question leaves with the peer
// that asked it, and a refusal is not asked again by itself. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/occurrences.h"
#include "tests/support/process_entries_posix.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::seconds;
using Console = ConsoleProcess;

// This build's console in a side of `link`, writing its heartbeat lines.
std::vector<std::string> TracingConsole(const NetnsLink& link, int side, const TempFolder& data,
                                        const std::string& name) {
  std::vector<std::string> arguments = ConsoleProcess::InNamespace(link, side, data, name);
  arguments.push_back("--heartbeat-trace");
  return arguments;
}

// Whether a line it wrote, or writes within the limit, starts with `prefix`.
bool Writes(Console& console, const std::string& prefix) {
  return console.Wrote(prefix) || !console.Next(prefix).empty();
}

// The next line it writes about a received item of `kind` and `bytes` from the peer `from`.
std::string NextReceived(Console& console, int kind, std::size_t bytes, const std::string& from) {
  const std::string head =
      "received kind=" + std::to_string(kind) + " bytes=" + std::to_string(bytes) + " sha256=";
  const std::string tail = " from=" + from;
  return console.Next([&](const std::string& line) {
    return StartsWith(line, head) && line.size() >= head.size() + tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  });
}

class PeerConsoleNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }

  static Console::Options Asking() {
    Console::Options options;
    options.pairing = "ask";
    return options;
  }
  // Alpha and Beta, both just started, are ready; Alpha finds Beta and connects to it by hand.
  // Beta's device id, empty when it never came.
  static std::string AlphaConnectsToBeta(Console& alpha, Console& beta) {
    EXPECT_FALSE(IdOf(alpha.Next("ready port=15040 id=")).empty()) << alpha.Transcript();
    const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
    if (betaId.empty() || !WaitUntilListed(alpha, betaId)) return {};
    alpha.Send("connect Beta");
    return betaId;
  }

  NetnsLink link;
};

TEST_F(PeerConsoleNamespaceTest, PeersPairCarryTextReconnectByThemselvesAndPauseTogether) {
  TempFolder alphaData, betaData;
  Console alpha(Console::InNamespace(link, 0, alphaData, "Alpha"));
  auto beta = std::make_unique<Console>(Console::InNamespace(link, 1, betaData, "Beta"));
  const std::string alphaId = IdOf(alpha.Next("ready port=15040 id="));
  const std::string betaId = IdOf(beta->Next("ready port=15040 id="));
  ASSERT_FALSE(alphaId.empty()) << alpha.Transcript();
  ASSERT_FALSE(betaId.empty()) << beta->Transcript();

  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  const std::string askedAlpha = alpha.Next("pairing device=Beta code=");
  const std::string askedBeta = beta->Next("pairing device=Alpha code=");
  ASSERT_FALSE(askedAlpha.empty()) << alpha.Transcript();
  ASSERT_FALSE(askedBeta.empty()) << beta->Transcript();
  EXPECT_EQ(askedAlpha.substr(askedAlpha.find(" code=")),
            askedBeta.substr(askedBeta.find(" code=")))
      << "the same code on both sides";
  EXPECT_NE(askedAlpha.find(" identityChanged=NO"), std::string::npos) << askedAlpha;
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta->Next("state 3 Connected to 1 devices").empty()) << beta->Transcript();

  alpha.Send("copy text hello from alpha");
  EXPECT_FALSE(NextReceived(*beta, 1, 16, "Alpha").empty()) << beta->Transcript();
  beta->Send("copy text hello from beta");
  EXPECT_FALSE(NextReceived(alpha, 1, 15, "Beta").empty()) << alpha.Transcript();

  // Beta dies and comes back with its folder: Alpha, which chose it, reconnects by itself,
  // and neither asks again.
  beta->Process().Kill();
  ASSERT_FALSE(alpha.Next("state 1 Discovering").empty()) << alpha.Transcript();
  beta = std::make_unique<Console>(Console::InNamespace(link, 1, betaData, "Beta"));
  ASSERT_EQ(IdOf(beta->Next("ready port=15040 id=")), betaId) << beta->Transcript();
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta->Next("state 3 Connected to 1 devices").empty()) << beta->Transcript();
  EXPECT_FALSE(beta->Wrote("pairing ")) << beta->Transcript();
  // Alpha copies first: the restarted Beta counts on from the newest item it has seen.
  alpha.Send("copy text once more");
  EXPECT_FALSE(NextReceived(*beta, 1, 9, "Alpha").empty()) << beta->Transcript();
  beta->Send("copy text back again");
  EXPECT_FALSE(NextReceived(alpha, 1, 10, "Beta").empty()) << alpha.Transcript();

  // The user disconnects on Alpha: Alpha forgets Beta, Beta pauses.
  alpha.Send("disconnect Beta");
  ASSERT_FALSE(alpha.Next("state 1 Discovering").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta->Next("state 1 Discovering").empty()) << beta->Transcript();
  EXPECT_EQ(ReadWholeFile(alphaData / "connections.conf"), "QuillbayConnections 1\npaused=0\n");
  EXPECT_EQ(ReadWholeFile(betaData / "connections.conf"), "QuillbayConnections 1\npaused=1\n");

  alpha.Send("quit");
  beta->Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(beta->Process().Finish(kConsoleLimit), 0) << beta->Transcript();
}

// Both users are asked; the one who asked first quits before anyone answers. The other's
// question goes with the session: the console says so, and a late answer finds no question.
TEST_F(PeerConsoleNamespaceTest, AQuestionIsWithdrawnWhenThePeerThatAskedQuits) {
  TempFolder alphaData, betaData;
  Console alpha(Console::InNamespace(link, 0, alphaData, "Alpha", Asking()));
  Console beta(Console::InNamespace(link, 1, betaData, "Beta", Asking()));
  ASSERT_FALSE(AlphaConnectsToBeta(alpha, beta).empty()) << alpha.Transcript();
  ASSERT_FALSE(alpha.Next("pairing device=Beta ").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("pairing device=Alpha ").empty()) << beta.Transcript();

  alpha.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_TRUE(alpha.Wrote("pairing withdrawn device=Beta")) << alpha.Transcript();
  EXPECT_FALSE(beta.Next("pairing withdrawn device=Alpha").empty()) << beta.Transcript();
  EXPECT_EQ(beta.Ask("pair yes", "error "), "error no pairing question");
  EXPECT_EQ(ReadWholeFile(betaData / "connections.conf.pairings"), "") << "nothing paired";
  beta.Send("quit");
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
}

// Beta's user says no. Alpha, which dialled, no longer connects by itself, so Beta's user is not
// asked again (the fault asked every 5 s; three such periods pass here); Alpha's user connecting
// by hand asks again.
TEST_F(PeerConsoleNamespaceTest, ARefusedPairingIsNotAskedAgainUntilAConnectByHand) {
  TempFolder alphaData, betaData;
  Console alpha(Console::InNamespace(link, 0, alphaData, "Alpha"));
  Console beta(Console::InNamespace(link, 1, betaData, "Beta", Asking()));
  const std::string betaId = AlphaConnectsToBeta(alpha, beta);
  ASSERT_FALSE(betaId.empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("pairing device=Alpha ").empty()) << beta.Transcript();
  beta.Send("pair no");
  ASSERT_FALSE(alpha.Next("state 1 Discovering").empty()) << alpha.Transcript();
  EXPECT_TRUE(WaitUntil([&] {
    return ReadWholeFile(alphaData / "connections.conf") == "QuillbayConnections 1\npaused=0\n";
  })) << "Beta left Alpha's list";

  EXPECT_TRUE(beta.Next([](const std::string& l) { return StartsWith(l, "pairing device="); },
                        std::chrono::seconds(16))
                  .empty())
      << beta.Transcript();
  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  EXPECT_FALSE(beta.Next("pairing device=Alpha ").empty()) << beta.Transcript();
  beta.Send("pair no");
  alpha.Send("quit");
  beta.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
}

// The steady-clock milliseconds of a heartbeat line ("... at=MS").
std::int64_t AtOf(const std::string& line) {
  const std::size_t at = line.rfind(" at=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + 4));
}

// Whether the line that ends in `ending` is a "disconnect begin" line at error level.
bool LoggedAsError(const std::string& text, const std::string& ending) {
  const std::size_t at = text.find(ending);
  if (at == std::string::npos) return false;
  const std::size_t line = text.rfind('\n', at) + 1;
  return text.substr(line, at - line).find("][ERROR] disconnect begin ") != std::string::npos;
}

// Every line of the console's log files.
std::string LogText(const TempFolder& data) {
  std::string text;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(data / "Logs", error)) {
    text += ReadWholeFile(entry.path());
  }
  return text;
}

// Alpha opens the session and pings. Beta is frozen whole, as a suspended or hung computer
// would be: Alpha closes for want of PONGs once more than 5 s have passed since the last one by
// its own clock, and before a fourth PING goes unanswered (every 2 s: within about 7 s). Beta,
// let go, finds its end closed too, and Alpha's automatic connection brings the session back.
TEST_F(PeerConsoleNamespaceTest, AFrozenPeerIsClosedByTheOtherAndReconnectsOnceItGoesOn) {
  TempFolder alphaData, betaData;
  Console alpha(TracingConsole(link, 0, alphaData, "Alpha"));
  Console beta(TracingConsole(link, 1, betaData, "Beta"));
  const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
  ASSERT_FALSE(IdOf(alpha.Next("ready port=15040 id=")).empty()) << alpha.Transcript();
  ASSERT_FALSE(betaId.empty()) << beta.Transcript();
  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("state 3 Connected to 1 devices").empty()) << beta.Transcript();
  // Beta answers the first PING two seconds after it came.
  ASSERT_FALSE(alpha.Next("heartbeat received PONG session=1 id=1 ").empty()) << alpha.Transcript();
  EXPECT_TRUE(Writes(beta, "heartbeat received PING session=1 id=1 ")) << beta.Transcript();
  EXPECT_TRUE(Writes(beta, "heartbeat sent PONG session=1 id=1 ")) << beta.Transcript();
  EXPECT_FALSE(beta.Wrote("heartbeat sent PING")) << "the responder never pings";

  ASSERT_TRUE(beta.Process().Signal(SIGSTOP));
  ASSERT_FALSE(alpha.Next("state 1 Discovering").empty()) << alpha.Transcript();
  const std::int64_t seenClosedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
  // From Alpha's last PONG to its close: the heartbeat lines it wrote in between.
  const std::vector<std::string>& lines = alpha.Process().Lines();
  std::size_t lastPong = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (StartsWith(lines[i], "heartbeat received PONG session=1 ")) lastPong = i;
  }
  ASSERT_LT(lastPong, lines.size());
  std::size_t unanswered = 0;
  for (std::size_t i = lastPong + 1; i < lines.size(); ++i) {
    if (StartsWith(lines[i], "heartbeat sent PING session=1 ")) ++unanswered;
    if (StartsWith(lines[i], "state 1 ")) break;
  }
  // The host's steady clock is one for every process: the line was read after the close.
  const std::int64_t silenceMs = seenClosedMs - AtOf(lines[lastPong]);
  std::cout << "silence before the close, as the test saw it: " << silenceMs << " ms\n";
  EXPECT_GE(silenceMs, 5000) << alpha.Transcript();
  EXPECT_LE(unanswered, 3u) << alpha.Transcript();
  EXPECT_TRUE(WaitUntil([&] {
    return LoggedAsError(LogText(alphaData), " reason=PONG/data activity timeout > 5s\r\n");
  })) << LogText(alphaData);

  ASSERT_TRUE(beta.Process().Signal(SIGCONT));
  ASSERT_FALSE(beta.Next("state 1 Discovering").empty()) << beta.Transcript();
  // Thawed, it meets the silence on its own clock, in its tick or in the PINGs that waited in
  // its socket, unless Alpha's close reaches it first.
  EXPECT_TRUE(WaitUntil([&] {
    const std::string log = LogText(betaData);
    for (const char* reason : {"PING/data activity timeout > 5s",
                               "heartbeat arrived after 5s deadline", "remote closed"}) {
      if (log.find(std::string(" reason=") + reason + "\r\n") != std::string::npos) return true;
    }
    return false;
  })) << LogText(betaData);
  // After the 5 s hold-off, Alpha connects again by itself; neither asks again.
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("state 3 Connected to 1 devices").empty()) << beta.Transcript();
  const std::vector<std::string>& betaLines = beta.Process().Lines();
  EXPECT_EQ(std::count_if(betaLines.begin(), betaLines.end(),
                          [](const std::string& line) { return StartsWith(line, "pairing "); }),
            1)
      << "asked the first time only";

  alpha.Send("quit");
  beta.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
}

// The file-transfer status line the console prints for "transfers".
std::string Transfers(Console& console) { return console.Ask("transfers", "transfers "); }

// The threads of process `pid` that run a file-transfer manager's events.
std::size_t ManagerThreadsOf(pid_t pid) {
  return ThreadsNamed(std::to_string(pid), "qb-file-events");
}

TEST_F(PeerConsoleNamespaceTest, EachSessionRunsAFileTransferManagerThatStopsWithTheConsole) {
  TempFolder alphaData, betaData;
  Console alpha(Console::InNamespace(link, 0, alphaData, "Alpha"));
  Console beta(Console::InNamespace(link, 1, betaData, "Beta"));
  const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
  ASSERT_FALSE(IdOf(alpha.Next("ready port=15040 id=")).empty()) << alpha.Transcript();
  ASSERT_FALSE(betaId.empty()) << beta.Transcript();
  EXPECT_EQ(Transfers(alpha), "transfers File transfer: disconnected");
  EXPECT_EQ(ManagerThreadsOf(alpha.Process().Pid()), 0u);

  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("state 3 Connected to 1 devices").empty()) << beta.Transcript();
  // Each side's manager began with the session, named for the peer, with file transfer on.
  const std::string ready = "File transfer: ready";
  EXPECT_TRUE(WaitUntil([&] { return Transfers(alpha) == "transfers Beta: " + ready; }))
      << alpha.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return Transfers(beta) == "transfers Alpha: " + ready; }))
      << beta.Transcript();
  EXPECT_EQ(ManagerThreadsOf(alpha.Process().Pid()), 1u);
  EXPECT_EQ(ManagerThreadsOf(beta.Process().Pid()), 1u);

  alpha.Send("disconnect Beta");
  ASSERT_FALSE(alpha.Next("state 1 Discovering").empty()) << alpha.Transcript();
  ASSERT_FALSE(beta.Next("state 1 Discovering").empty()) << beta.Transcript();
  EXPECT_TRUE(WaitUntil([&] {
    return Transfers(alpha) == "transfers File transfer: disconnected";
  })) << alpha.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return Transfers(beta) == "transfers File transfer: disconnected"; }))
      << beta.Transcript();
  // An ended session's manager stays, with its rows, until the console stops.
  EXPECT_EQ(ManagerThreadsOf(alpha.Process().Pid()), 1u);

  alpha.Send("quit");
  beta.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
  // Each manager's thread wrote its last line before the console stopped logging, which it
  // does once its services have stopped: the stop joined them.
  for (const TempFolder* data : {&alphaData, &betaData}) {
    const std::string log = LogText(*data);
    EXPECT_EQ(CountOccurrences(log, "[FileTransfer][INFO] File transfer: ready\r\n"), 1u)
        << "one Begin\n"
        << log;
    EXPECT_EQ(CountOccurrences(log, "[FileTransfer][INFO] File transfer: disconnected\r\n"), 1u)
        << "one End";
    EXPECT_EQ(CountOccurrences(log, "file event thread ended generation=1\r\n"), 1u) << log;
  }
}

}  // namespace
}  // namespace Quillbay::Testing
