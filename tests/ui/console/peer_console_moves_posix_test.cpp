// What a user meets when a paste or a move does not simply succeed, between quillbay-peer
// processes in network namespaces: a Cut far larger than its completion deadline, a Cut offered
// to two peers, pastes that bring nothing, a destination that dies or whose disk fills, a paste
// that waits for the one before it, and a copy made the moment the session starts. Needs root;
// skips otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/occurrences.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_files.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMarkerName[] = "QuillbayClipboard.transfer";

class PeerConsoleMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<NetnsLink>(Sides());
    if (!link->Ready()) GTEST_SKIP() << "no namespace link: " << link->Error();
  }
  virtual int Sides() const { return 2; }

  // Alpha's data go out at `rate` (tc's words), so that a test can act while they flow.
  ::testing::AssertionResult LimitAlpha(const std::string& rate) {
    if (RunCommand("ip netns exec " + link->Namespace(0) + " tc qdisc add dev " +
                   link->Interface(0) + " root tbf rate " + rate + " burst 64kb latency 100ms")) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "tc could not limit the link";
  }

  // Alpha and Beta ready, Alpha's data slowed to 80 Mbit/s, and Alpha's Copy of `file` ready
  // to paste on Beta.
  ::testing::AssertionResult SlowCopyOffered(ConsoleProcess& alpha, ConsoleProcess& beta,
                                             const fs::path& file) {
    if (::testing::AssertionResult ready = AlphaAndBetaReady(alpha, beta); !ready) return ready;
    if (::testing::AssertionResult limited = LimitAlpha("80mbit"); !limited) return limited;
    alpha.Send("copy files " + Quoted(file));
    if (beta.Next("offer from=Alpha files=1 cut=0").empty()) {
      return ::testing::AssertionFailure() << beta.Transcript();
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<NetnsLink> link;
};

class PeerConsoleMovesThreePeersTest : public PeerConsoleMovesTest {
 protected:
  int Sides() const override { return 3; }
};

bool HoldsMarker(const fs::path& folder) { return fs::exists(folder / kMarkerName); }

// The SHA-256 of a large file by the system's own tool: the sanitized test would take minutes.
std::string NativeSha256(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "unavailable";
  char digest[65] = {};
  return std::fread(digest, 1, 64, pipe.get()) == 64 ? std::string(digest) : "unavailable";
}

// The first receiving row from `mark` on that has moved `bytes` past zero.
std::string FlowingRow(ConsoleProcess& console, std::size_t mark) {
  return LineSince(console, mark, [](const std::string& line) {
    return IsTransferLine(line, "receive") && PhaseOf(line) == 3 &&
           !StartsWith(LineField(line, "bytes"), "0/");
  });
}

// A Cut of 10,000 small files and a 1 GiB file, in the sanitized build and with every file's
// second reading slowed by 6 ms (a minute in all, never 30 s without a step), completes on both
// sides: the source's deadline bounds a stall, not the work, and the destination waits for the
// result as long as the work may take.
TEST_F(PeerConsoleMovesTest, ALargeCutCompletesThroughASlowValidation) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path small = alphaFolders.home / "small";
  fs::create_directories(small);
  for (int i = 0; i < 10000; ++i) WriteText(small / ("f" + std::to_string(i)), std::to_string(i));
  const fs::path large = alphaFolders.home / "large.bin";
  ASSERT_TRUE(RunCommand("head -c 1073741824 /dev/urandom > '" + large.string() + "'"));
  const std::map<std::string, std::string> moved = TreeDigests(small);
  const std::string largeDigest = NativeSha256(large);
  ASSERT_EQ(largeDigest.size(), 64u);

  std::vector<std::string> alphaArguments = FilesConsole(*link, 0, alphaFolders, "Alpha");
  alphaArguments.insert(alphaArguments.end(), {"--slow-cut", "6"});
  ConsoleProcess alpha(alphaArguments);
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(AlphaAndBetaReady(alpha, beta));

  alpha.Send("cut files " + Quoted(small) + " " + Quoted(large));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=2 cut=1").empty()) << beta.Transcript();
  const std::size_t alphaMark = Mark(alpha);
  const std::size_t betaMark = Mark(beta);
  beta.Send("paste " + Utf8(betaFolders.home.Path()));
  constexpr std::chrono::minutes kLimit{15};
  const std::string sent = FinalRowSince(alpha, alphaMark, "send", kLimit);
  EXPECT_EQ(PhaseOf(sent), 8) << sent << LogsOf(alphaFolders).substr(0, 4000);
  const std::string received = FinalRowSince(beta, betaMark, "receive", kLimit);
  EXPECT_EQ(PhaseOf(received), 8) << received;
  EXPECT_EQ(TreeDigests(betaFolders.home / "small"), moved);
  EXPECT_EQ(NativeSha256(betaFolders.home / "large.bin"), largeDigest);
  EXPECT_FALSE(fs::exists(small)) << "the moved folder left Alpha";
  EXPECT_FALSE(fs::exists(large));

  QuitAll({&alpha, &beta});
}

// Alpha cuts a file; Beta and Gamma both hold the offer. Beta's paste moves it; the offer is
// withdrawn from Gamma at that moment, so Gamma's later paste ends at once with the reason,
// leaves no marker copy, and the source is deleted once.
TEST_F(PeerConsoleMovesThreePeersTest, ACutOfferedToTwoPeersMovesOnceAndTheOtherPasteEndsAtOnce) {
  PeerFolders alphaFolders, betaFolders, gammaFolders;
  const fs::path moving = alphaFolders.home / "moving.txt";
  WriteText(moving, "moved once\n");

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ConsoleProcess gamma(FilesConsole(*link, 2, gammaFolders, "Gamma"));
  ASSERT_TRUE(AlphaBetaAndGammaReady(alpha, beta, gamma));

  alpha.Send("cut files " + Quoted(moving));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=1").empty()) << beta.Transcript();
  ASSERT_FALSE(gamma.Next("offer from=Alpha files=1 cut=1").empty()) << gamma.Transcript();
  const std::size_t betaMark = Mark(beta);
  beta.Send("paste " + Utf8(betaFolders.home.Path()));
  EXPECT_EQ(PhaseOf(FinalRowSince(beta, betaMark, "receive")), 8) << beta.Transcript();
  EXPECT_EQ(ReadWholeFile(betaFolders.home / "moving.txt"), "moved once\n");
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(moving); })) << "the Cut's source goes";

  const std::size_t gammaMark = Mark(gamma);
  gamma.Send("paste " + Utf8(gammaFolders.home.Path()));
  const std::string ended = FinalRowSince(gamma, gammaMark, "receive");
  EXPECT_EQ(PhaseOf(ended), 10) << gamma.Transcript();
  EXPECT_EQ(LineField(ended, "text"), "The files were already moved.");
  EXPECT_TRUE(WaitUntil([&] { return !HoldsMarker(gammaFolders.home.Path()); }))
      << "the paste leaves nothing behind";
  EXPECT_FALSE(fs::exists(gammaFolders.home / "moving.txt"));

  QuitAll({&alpha, &beta, &gamma});
  // Its log is whole once it quit.
  EXPECT_EQ(CountOccurrences(LogsOf(alphaFolders), "Cut deleted entry="), 1u)
      << "the source is deleted once";
}

// A second paste of a Cut that was already moved, and a paste of an offer whose source quit,
// bring nothing: each ends at once with its reason and leaves no marker copy in the folder.
TEST_F(PeerConsoleMovesTest, PastesThatBringNothingLeaveNoMarkerAndSayWhy) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path moving = alphaFolders.home / "moving.txt";
  WriteText(moving, "moving\n");
  const fs::path copied = alphaFolders.home / "copied.txt";
  WriteText(copied, "copied\n");
  const TempFolder first, second, third;

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(AlphaAndBetaReady(alpha, beta));

  alpha.Send("cut files " + Quoted(moving));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=1").empty()) << beta.Transcript();
  std::size_t mark = Mark(beta);
  beta.Send("paste " + Utf8(first.Path()));
  EXPECT_EQ(PhaseOf(FinalRowSince(beta, mark, "receive")), 8) << beta.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return !HoldsMarker(first.Path()); }));

  mark = Mark(beta);
  beta.Send("paste " + Utf8(second.Path()));
  std::string ended = FinalRowSince(beta, mark, "receive");
  EXPECT_EQ(PhaseOf(ended), 10) << beta.Transcript();
  EXPECT_EQ(LineField(ended, "text"), "The files were already moved.");
  EXPECT_TRUE(WaitUntil([&] { return !HoldsMarker(second.Path()); })) << "a second paste of a Cut";
  EXPECT_FALSE(fs::exists(second / "moving.txt"));

  alpha.Send("copy files " + Quoted(copied));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=0").empty()) << beta.Transcript();
  alpha.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  ASSERT_TRUE(WaitUntil([&] { return FileTransferReady(beta, 0); })) << beta.Transcript();
  mark = Mark(beta);
  beta.Send("paste " + Utf8(third.Path()));
  ended = FinalRowSince(beta, mark, "receive");
  EXPECT_EQ(PhaseOf(ended), 10) << beta.Transcript();
  EXPECT_EQ(LineField(ended, "text"),
            "Nothing to paste: the other computer no longer offers these files.");
  EXPECT_TRUE(WaitUntil([&] { return !HoldsMarker(third.Path()); }))
      << "a paste after the source quit";

  beta.Send("quit");
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
}

// A final row whose own connection failed still gives way to the cause that follows: the
// peer's error, or the session's end. The first final line may be the connection's, so the row
// the cause settles on is waited for.
std::string SettledRow(ConsoleProcess& console, std::size_t from, const std::string& direction,
                       int phase, const std::string& textStart) {
  return LineSince(console, from, [&](const std::string& line) {
    return IsTransferLine(line, direction) && PhaseOf(line) == phase &&
           StartsWith(LineField(line, "text"), textStart);
  });
}

// Beta dies while a file flows to it: Alpha's row says the session was lost, not that someone
// cancelled, and Alpha's log does not call it a cancellation either.
TEST_F(PeerConsoleMovesTest, ADestinationKilledMidTransferReadsDisconnectedOnTheSource) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path large = alphaFolders.home / "large.bin";
  WriteData(large, 64ull << 20, 6);
  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  auto beta = std::make_unique<ConsoleProcess>(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(SlowCopyOffered(alpha, *beta, large));
  const std::size_t alphaMark = Mark(alpha);
  const std::size_t betaMark = Mark(*beta);
  beta->Send("paste " + Utf8(betaFolders.home.Path()));
  ASSERT_FALSE(FlowingRow(*beta, betaMark).empty()) << beta->Transcript();
  beta->Process().Kill();
  EXPECT_FALSE(
      SettledRow(alpha, alphaMark, "send", 9, "Disconnected. Unconfirmed source files are kept.")
          .empty())
      << alpha.Transcript();
  beta.reset();
  alpha.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(LogsOf(alphaFolders).find("reason=\"transfer cancelled\""), std::string::npos);
}

// Beta's disk fills while the data flows: Beta's row reads the space text, and Alpha's, whose
// connection Beta closed, reads Beta's error rather than its own socket's.
TEST_F(PeerConsoleMovesTest, ADestinationDiskFilledMidDataReadsAsSuchOnBothSides) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path large = alphaFolders.home / "large.bin";
  WriteData(large, 32ull << 20, 7);
  const fs::path disk = betaFolders.home / "small disk";
  fs::create_directories(disk);
  if (!RunCommand("mount -t tmpfs -o size=48m tmpfs '" + disk.string() + "'")) {
    GTEST_SKIP() << "no tmpfs to fill";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { RunCommand("umount -l '" + disk.string() + "'"); }
  } unmount{disk};

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(SlowCopyOffered(alpha, beta, large));
  const std::size_t alphaMark = Mark(alpha);
  const std::size_t betaMark = Mark(beta);
  beta.Send("paste " + Utf8(disk));
  ASSERT_FALSE(FlowingRow(beta, betaMark).empty()) << beta.Transcript();
  WriteData(disk / "filler.bin", 48ull << 20, 8);  // Stops where the disk is full.

  const std::string received = FinalRowSince(beta, betaMark, "receive");
  EXPECT_EQ(PhaseOf(received), 10) << beta.Transcript();
  EXPECT_TRUE(StartsWith(LineField(received, "text"), "The disk is full (")) << received;
  EXPECT_FALSE(SettledRow(alpha, alphaMark, "send", 10, "Remote error: The disk is full (").empty())
      << alpha.Transcript();

  QuitAll({&alpha, &beta});
}

// A second paste while a receive runs shows at once as a row waiting for its turn, in the
// transfer lines and in the answer to `transfers`, and then runs.
TEST_F(PeerConsoleMovesTest, APasteThatWaitsForItsTurnShowsAsAWaitingRow) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path large = alphaFolders.home / "large.bin";
  WriteData(large, 32ull << 20, 9);
  const TempFolder first, second;
  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(SlowCopyOffered(alpha, beta, large));
  std::size_t mark = Mark(beta);
  beta.Send("paste " + Utf8(first.Path()));
  ASSERT_FALSE(FlowingRow(beta, mark).empty()) << beta.Transcript();
  mark = Mark(beta);
  beta.Send("paste " + Utf8(second.Path()));
  const auto waiting = [](const std::string& line) {
    return IsTransferLine(line, "receive") && PhaseOf(line) == 1 &&
           LineField(line, "text") == "Waiting for the transfer before it to finish\u2026";
  };
  const std::string row = LineSince(beta, mark, waiting);
  ASSERT_FALSE(row.empty()) << beta.Transcript();
  mark = Mark(beta);
  beta.Send("transfers");
  ASSERT_FALSE(beta.Next("transfers ").empty());
  EXPECT_FALSE(LineSince(beta, mark, waiting).empty()) << "`transfers` lists it";

  const std::string id = LineField(row, "id");
  EXPECT_FALSE(LineSince(
                   beta, mark,
                   [&](const std::string& line) {
                     return IsTransferLine(line, "receive") && LineField(line, "id") == id &&
                            PhaseOf(line) == 8;
                   },
                   std::chrono::minutes(4))
                   .empty())
      << beta.Transcript();
  EXPECT_EQ(Sha256Of(second / "large.bin"), Sha256Of(large));

  QuitAll({&alpha, &beta});
}

// The user copies 50 ms after the console says it is connected, while the session's
// file-transfer manager is still starting (as on the trial's computer, where that took 0.11 to
// 0.15 s): the copy is offered once it is ready.
TEST_F(PeerConsoleMovesTest, ACopyMadeAsTheSessionStartsIsOffered) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path file = alphaFolders.home / "early.txt";
  WriteText(file, "early\n");
  std::vector<std::string> alphaArguments = FilesConsole(*link, 0, alphaFolders, "Alpha");
  alphaArguments.insert(alphaArguments.end(), {"--slow-file-start", "150"});
  ConsoleProcess alpha(alphaArguments);
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
  ASSERT_FALSE(IdOf(alpha.Next("ready port=15040 id=")).empty());
  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  ASSERT_FALSE(alpha.Next("state 3 Connected to 1 devices").empty()) << alpha.Transcript();
  // The moment of the trial: not a wait for a result.
  std::this_thread::sleep_for(50ms);
  alpha.Send("copy files " + Quoted(file));
  EXPECT_FALSE(beta.Next("offer from=Alpha files=1 cut=0").empty()) << beta.Transcript();

  QuitAll({&alpha, &beta});
}

}  // namespace
}  // namespace Quillbay::Testing
