// Files moved between quillbay-peer processes in network namespaces, as a user moves them: a
// Copy or Cut of files and folders on one console, a paste into a folder on another. Each
// console has a temporary folder of its own, where its paste marker lives. Needs root; skips
// otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_files.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// What a large transfer may take in the sanitized build: only a guard against a hang.
constexpr seconds kTransferLimit{240};

class PeerConsoleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<NetnsLink>(Sides());
    if (!link->Ready()) GTEST_SKIP() << "no namespace link: " << link->Error();
  }
  virtual int Sides() const { return 2; }

  std::unique_ptr<NetnsLink> link;
};

class PeerConsoleFilesThreePeersTest : public PeerConsoleFilesTest {
 protected:
  int Sides() const override { return 3; }
};

// A tree of nested folders, an empty folder, an empty file, a 200 MiB file and names beyond
// ASCII, copied on Alpha and pasted into a folder on Beta, arrives whole. Then a file whose
// name Beta already holds is pasted four times over, and each answer to the question does what
// it says: Skip keeps Beta's file, Rename puts Alpha's beside it as report0000.txt, Cancel
// changes nothing, Replace puts Alpha's in its place.
TEST_F(PeerConsoleFilesTest, ATreeArrivesWholeAndEachAnswerToATakenNameDoesWhatItSays) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path tree = alphaFolders.home / fs::path(u8"Proj\u00e8t \u6587\u4ef6");
  fs::create_directories(tree / "src" / "deep" / "deeper");
  fs::create_directories(tree / "empty folder");
  WriteText(tree / "src" / "main.cpp", "int main() {}\n");
  WriteText(tree / "src" / "deep" / "deeper" / fs::path(u8"\u00fcber.txt"), "tief\n");
  WriteText(tree / "empty.txt", "");
  WriteData(tree / "big.bin", 200ull << 20, 1);
  const fs::path report = alphaFolders.home / "report.txt";
  WriteText(report, "Alpha's report\n");
  const fs::path destination = betaFolders.home / "Pasted here";
  fs::create_directories(destination);

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(AlphaAndBetaReady(alpha, beta));

  alpha.Send("copy files " + Quoted(tree));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=0").empty()) << beta.Transcript();
  std::size_t alphaMark = Mark(alpha);
  std::size_t betaMark = Mark(beta);
  beta.Send("paste " + Utf8(destination));
  const std::string received = FinalRowSince(beta, betaMark, "receive", kTransferLimit);
  EXPECT_EQ(PhaseOf(received), 8) << beta.Transcript();
  EXPECT_EQ(LineField(received, "text"), "Transfer completed") << received;
  EXPECT_EQ(LineField(received, "bytes"),
            std::to_string((200ull << 20) + 19) + "/" + std::to_string((200ull << 20) + 19));
  EXPECT_EQ(PhaseOf(FinalRowSince(alpha, alphaMark, "send")), 8) << alpha.Transcript();
  const fs::path arrived = destination / tree.filename();
  EXPECT_TRUE(WaitUntil([&] { return TreeDigests(arrived) == TreeDigests(tree); }))
      << "every file with the same SHA-256, the empty folder too, nothing else";
  // The paste marker's copy went with the job; nothing of the transfer is left beside the tree.
  EXPECT_TRUE(
      WaitUntil([&] { return TreeDigests(destination).size() == TreeDigests(tree).size() + 1; }));

  WriteText(destination / "report.txt", "Beta's own report\n");
  alpha.Send("copy files " + Quoted(report));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=0").empty()) << beta.Transcript();
  struct Answer {
    const char* choice;
    int phase;
    const char* text;
    const char* reportAfter;   // What destination/report.txt holds afterwards.
    const char* renamedAfter;  // What destination/report0000.txt holds ("": absent).
  };
  const Answer answers[] = {
      {"skip", 8, "Transfer completed; skipped 1 items. Original files kept.",
       "Beta's own report\n", ""},
      {"rename", 8, "Transfer completed", "Beta's own report\n", "Alpha's report\n"},
      {"cancel", 9, "Cancelled. Unconfirmed source files are kept.", "Beta's own report\n",
       "Alpha's report\n"},
      {"replace", 8, "Transfer completed", "Alpha's report\n", "Alpha's report\n"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.choice);
    // The last paste's marker copy has gone with its job: this paste's copy is a new file.
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(destination / "QuillbayClipboard.transfer"); }));
    betaMark = Mark(beta);
    beta.Send("paste " + Utf8(destination));
    const std::string question = LineSince(
        beta, betaMark, [](const std::string& line) { return StartsWith(line, "conflict "); });
    ASSERT_FALSE(question.empty()) << beta.Transcript() << LogsOf(betaFolders);
    EXPECT_EQ(question.substr(question.find(" path=")),
              " path=" + Utf8(destination / "report.txt") + " replaceAllowed=1");
    beta.Send(std::string("choose ") + answer.choice);
    const std::string row = FinalRowSince(beta, betaMark, "receive");
    EXPECT_EQ(PhaseOf(row), answer.phase) << beta.Transcript();
    EXPECT_EQ(LineField(row, "text"), answer.text);
    EXPECT_EQ(ReadWholeFile(destination / "report.txt"), answer.reportAfter);
    EXPECT_EQ(ReadWholeFile(destination / "report0000.txt"), answer.renamedAfter);
    EXPECT_EQ(ReadWholeFile(report), "Alpha's report\n") << "a Copy's source stays";
  }
  EXPECT_EQ(beta.Ask("choose skip", "error "), "error no conflict question");
  // Nothing but what the answers put there: no backup, no staging, no marker copy.
  EXPECT_TRUE(WaitUntil([&] {
    return TreeDigests(destination).size() == TreeDigests(tree).size() + 3;
  })) << beta.Transcript();

  alpha.Send("quit");
  beta.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
  EXPECT_EQ(beta.Process().Finish(kConsoleLimit), 0) << beta.Transcript();
}

// A Cut moves: Alpha's sources go once Beta has kept them. A second Cut whose destination dies
// while the data flows removes nothing on Alpha and leaves no partial file under its name on
// Beta.
TEST_F(PeerConsoleFilesTest, ACutRemovesTheSourcesOnlyOnceTheDestinationKeptThem) {
  PeerFolders alphaFolders, betaFolders;
  const fs::path folder = alphaFolders.home / "moving";
  fs::create_directories(folder / "inside");
  WriteText(folder / "inside" / "a.txt", "a\n");
  WriteData(folder / "b.bin", 3 << 20, 2);
  const fs::path loose = alphaFolders.home / "loose.txt";
  WriteText(loose, "loose\n");
  const std::map<std::string, std::string> moved = TreeDigests(folder);
  const fs::path large = alphaFolders.home / "large.bin";
  WriteData(large, 96ull << 20, 3);
  const std::string largeDigest = Sha256Of(large);
  const fs::path destination = betaFolders.home / "inbox";
  fs::create_directories(destination);

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  auto beta = std::make_unique<ConsoleProcess>(FilesConsole(*link, 1, betaFolders, "Beta"));
  ASSERT_TRUE(AlphaAndBetaReady(alpha, *beta));

  alpha.Send("cut files " + Quoted(folder) + " " + Quoted(loose));
  ASSERT_FALSE(beta->Next("offer from=Alpha files=2 cut=1").empty()) << beta->Transcript();
  std::size_t alphaMark = Mark(alpha);
  beta->Send("paste " + Utf8(destination));
  // Alpha's row finishes after Beta acknowledged what it committed.
  const std::string sent = FinalRowSince(alpha, alphaMark, "send");
  EXPECT_EQ(PhaseOf(sent), 8) << alpha.Transcript();
  EXPECT_EQ(TreeDigests(destination / "moving"), moved);
  EXPECT_EQ(ReadWholeFile(destination / "loose.txt"), "loose\n");
  EXPECT_FALSE(fs::exists(folder)) << "the moved folder left Alpha";
  EXPECT_FALSE(fs::exists(loose));

  // The data of the next Cut goes out at 160 Mbit/s, so that Beta dies in the middle of it.
  ASSERT_TRUE(RunCommand("ip netns exec " + link->Namespace(0) + " tc qdisc add dev " +
                         link->Interface(0) + " root tbf rate 160mbit burst 64kb latency 100ms"))
      << "tc could not limit the link";
  alpha.Send("cut files " + Quoted(large));
  ASSERT_FALSE(beta->Next("offer from=Alpha files=1 cut=1").empty()) << beta->Transcript();
  alphaMark = Mark(alpha);
  const std::size_t betaMark = Mark(*beta);
  beta->Send("paste " + Utf8(destination));
  const std::string flowing = LineSince(*beta, betaMark, [](const std::string& line) {
    return IsTransferLine(line, "receive") && PhaseOf(line) == 3 &&
           !StartsWith(LineField(line, "bytes"), "0/");
  });
  ASSERT_FALSE(flowing.empty()) << beta->Transcript();
  beta->Process().Kill();
  const std::string ended = FinalRowSince(alpha, alphaMark, "send");
  EXPECT_GE(PhaseOf(ended), 9) << alpha.Transcript();
  EXPECT_EQ(Sha256Of(large), largeDigest) << "the source stays whole";
  EXPECT_FALSE(fs::exists(destination / "large.bin")) << "no partial file under its name";
  beta.reset();

  alpha.Send("quit");
  EXPECT_EQ(alpha.Process().Finish(kConsoleLimit), 0) << alpha.Transcript();
}

// Alpha copies; Beta and Gamma each paste the same offer, one after the other, and both get
// the same bytes.
TEST_F(PeerConsoleFilesThreePeersTest, TwoDestinationsPasteTheSameCopyOneAfterTheOther) {
  PeerFolders alphaFolders, betaFolders, gammaFolders;
  const fs::path shared = alphaFolders.home / "shared";
  fs::create_directories(shared / "sub");
  WriteData(shared / "one.bin", 5 << 20, 4);
  WriteText(shared / "sub" / "two.txt", "two\n");
  const std::map<std::string, std::string> expected = TreeDigests(shared);

  ConsoleProcess alpha(FilesConsole(*link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(*link, 1, betaFolders, "Beta"));
  ConsoleProcess gamma(FilesConsole(*link, 2, gammaFolders, "Gamma"));
  ASSERT_TRUE(AlphaBetaAndGammaReady(alpha, beta, gamma));

  alpha.Send("copy files " + Quoted(shared));
  ASSERT_FALSE(beta.Next("offer from=Alpha files=1 cut=0").empty()) << beta.Transcript();
  ASSERT_FALSE(gamma.Next("offer from=Alpha files=1 cut=0").empty()) << gamma.Transcript();
  for (auto [console, folders] : {std::pair{&beta, &betaFolders}, {&gamma, &gammaFolders}}) {
    const std::size_t mark = Mark(*console);
    console->Send("paste " + Utf8(folders->home.Path()));
    EXPECT_EQ(PhaseOf(FinalRowSince(*console, mark, "receive")), 8) << console->Transcript();
    EXPECT_EQ(TreeDigests(folders->home / "shared"), expected);
  }
  EXPECT_EQ(TreeDigests(shared), expected) << "a Copy's sources stay";

  QuitAll({&alpha, &beta, &gamma});
}

}  // namespace
}  // namespace Quillbay::Testing
