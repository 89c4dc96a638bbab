// The windows build's peer console under Wine as the destination of files that a host console
// copied, in one network namespace: the whole file-transfer dialogue between the two builds
// (capabilities, the offer, the request, the file channel, the data, the hold while a taken
// name waits for an answer, the acknowledgement and the result). The Wine side opens both
// connections, the session's and the file channel's, since Wine has no TLS server role; so a
// Windows source cannot be run here, and the host build's own tests cover that direction.
// See WineConsoleTest for the setting; needs root, Wine and the windows build, skips otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/network/support/netns_link.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_files.h"
#include "tests/ui/support/console_process.h"
#include "tests/ui/support/wine_console_test.h"

namespace Quillbay::Testing {
namespace {

namespace fs = std::filesystem;

class PeerConsoleFilesWineTest : public WineConsoleTest {
 protected:
  void SetUp() override {
    WineConsoleTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) fs::create_directories(pasted);
  }

  // The host console "Hosty" and the Wine console "Wino" connected, both ready for file
  // transfer.
  ::testing::AssertionResult StartBoth() {
    hostConsole = std::make_unique<ConsoleProcess>(FilesConsole(link, 0, hostFolders, "Hosty"));
    const std::string hostId = IdOf(hostConsole->Next("ready port=15040 id="));
    if (hostId.empty()) return ::testing::AssertionFailure() << hostConsole->Transcript();
    wineConsole = std::make_unique<ConsoleProcess>(WineConsole(hostId));
    if (::testing::AssertionResult joined = WineConnects(*wineConsole, *hostConsole, hostId);
        !joined) {
      return joined;
    }
    if (!WaitUntil(
            [&] {
              return FileTransferReady(*hostConsole, 1) && FileTransferReady(*wineConsole, 1);
            },
            kWineLimit)) {
      return ::testing::AssertionFailure()
             << hostConsole->Transcript() << wineConsole->Transcript() << WineLog();
    }
    return ::testing::AssertionSuccess();
  }
  void QuitBoth() {
    wineConsole->Send("quit");
    hostConsole->Send("quit");
    EXPECT_EQ(wineConsole->Process().Finish(kWineLimit), 0) << wineConsole->Transcript();
    EXPECT_EQ(hostConsole->Process().Finish(kConsoleLimit), 0) << hostConsole->Transcript();
  }

  PeerFolders hostFolders;
  std::unique_ptr<ConsoleProcess> hostConsole, wineConsole;
  // The folder of the prefix the Wine console pastes into: C:\Pasted.
  const fs::path pasted = folder / "prefix" / "drive_c" / "Pasted";
  const std::string pastedOnWindows = "C:\\Pasted";
};

TEST_F(PeerConsoleFilesWineTest, TheWineConsolePastesAHostTreeAndAnswersATakenName) {
  const fs::path tree = hostFolders.home / fs::path(u8"Dossier \u00e9t\u00e9 \u6587\u4ef6");
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(tree / "empty folder");
  WriteText(tree / "sub" / fs::path(u8"na\u00efve.txt"), "na\u00efve\n");
  WriteText(tree / "sub" / "deeper" / "notes.txt", "deep\n");
  WriteText(tree / "empty.txt", "");
  WriteData(tree / "data.bin", 3 << 20, 5);
  const fs::path report = hostFolders.home / "report.txt";
  WriteText(report, "Hosty's report\n");

  ASSERT_TRUE(StartBoth());
  ConsoleProcess& host = *hostConsole;
  ConsoleProcess& wine = *wineConsole;

  host.Send("copy files " + Quoted(tree));
  ASSERT_FALSE(wine.Next("offer from=Hosty files=1 cut=0").empty())
      << wine.Transcript() << WineLog();
  std::size_t hostMark = Mark(host);
  std::size_t wineMark = Mark(wine);
  wine.Send("paste " + pastedOnWindows);
  const std::string received = FinalRowSince(wine, wineMark, "receive", kWineLimit);
  EXPECT_EQ(PhaseOf(received), 8) << wine.Transcript() << WineLog();
  EXPECT_EQ(LineField(received, "text"), "Transfer completed") << received;
  const std::uint64_t total = (3u << 20) + 5 + 7;  // data.bin, notes.txt, and naïve.txt in UTF-8.
  EXPECT_EQ(LineField(received, "bytes"), std::to_string(total) + "/" + std::to_string(total));
  EXPECT_EQ(PhaseOf(FinalRowSince(host, hostMark, "send")), 8) << host.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return TreeDigests(pasted / tree.filename()) == TreeDigests(tree); }))
      << "every file with the same SHA-256, the empty ones too, nothing else";
  // The paste marker's copy went with the job.
  EXPECT_TRUE(WaitUntil([&] { return TreeDigests(pasted).size() == TreeDigests(tree).size() + 1; }))
      << wine.Transcript();

  // A name the Wine side already holds: the question crosses the builds, Hosty is held while
  // the answer waits, and the answer is what both sides carry out.
  WriteText(pasted / "report.txt", "Wino's own report\n");
  host.Send("copy files " + Quoted(report));
  ASSERT_FALSE(wine.Next("offer from=Hosty files=1 cut=0").empty()) << wine.Transcript();
  struct Answer {
    const char* choice;
    int phase;                 // Where the Wine side's row ends.
    int sourcePhase;           // Where Hosty's row ends.
    const char* reportAfter;   // What C:\Pasted\report.txt holds afterwards.
    const char* renamedAfter;  // What C:\Pasted\report0000.txt holds ("": absent).
  };
  const Answer answers[] = {
      {"rename", 8, 8, "Wino's own report\n", "Hosty's report\n"},
      {"cancel", 9, 9, "Wino's own report\n", "Hosty's report\n"},
      {"replace", 8, 8, "Hosty's report\n", "Hosty's report\n"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.choice);
    // The last paste's marker copy is gone once its transfer ended: a paste made before would
    // replace it in place, and the ended transfer's clean-up would take the new copy with it.
    ASSERT_TRUE(WaitUntil([&] { return !fs::exists(pasted / "QuillbayClipboard.transfer"); }));
    hostMark = Mark(host);
    wineMark = Mark(wine);
    wine.Send("paste " + pastedOnWindows);
    const std::string question = LineSince(
        wine, wineMark, [](const std::string& line) { return StartsWith(line, "conflict "); },
        kWineLimit);
    ASSERT_FALSE(question.empty()) << wine.Transcript() << WineLog();
    EXPECT_EQ(question.substr(question.find(" path=")),
              " path=" + pastedOnWindows + "\\report.txt replaceAllowed=1");
    wine.Send(std::string("choose ") + answer.choice);
    EXPECT_EQ(PhaseOf(FinalRowSince(wine, wineMark, "receive", kWineLimit)), answer.phase)
        << wine.Transcript();
    EXPECT_EQ(PhaseOf(FinalRowSince(host, hostMark, "send")), answer.sourcePhase)
        << host.Transcript();
    EXPECT_EQ(ReadWholeFile(pasted / "report.txt"), answer.reportAfter);
    EXPECT_EQ(ReadWholeFile(pasted / "report0000.txt"), answer.renamedAfter);
    EXPECT_EQ(ReadWholeFile(report), "Hosty's report\n") << "a Copy's source stays";
  }
  // Nothing but what the answers put there: no backup, no staging folder, no marker copy.
  EXPECT_TRUE(WaitUntil([&] { return TreeDigests(pasted).size() == TreeDigests(tree).size() + 3; }))
      << wine.Transcript();
  QuitBoth();
}

// The source cancels while the data flows to the Wine side: both rows end cancelled, nothing
// partial shows under the file's name at the destination, and the source stays whole.
TEST_F(PeerConsoleFilesWineTest, ASourceCancelDuringTheDataLeavesNothingAtTheWineDestination) {
  const fs::path large = hostFolders.home / "large.bin";
  WriteData(large, 256ull << 20, 6);
  const std::string digest = Sha256Of(large);
  ASSERT_TRUE(StartBoth());
  ConsoleProcess& host = *hostConsole;
  ConsoleProcess& wine = *wineConsole;

  host.Send("copy files " + Quoted(large));
  ASSERT_FALSE(wine.Next("offer from=Hosty files=1 cut=0").empty()) << wine.Transcript();
  const std::size_t hostMark = Mark(host);
  const std::size_t wineMark = Mark(wine);
  wine.Send("paste " + pastedOnWindows);
  const std::string flowing = LineSince(
      host, hostMark,
      [](const std::string& line) {
        return IsTransferLine(line, "send") && PhaseOf(line) == 3 &&
               !StartsWith(LineField(line, "bytes"), "0/");
      },
      kWineLimit);
  ASSERT_FALSE(flowing.empty()) << host.Transcript() << wine.Transcript();
  host.Send("cancel " + LineField(flowing, "id"));
  const std::string sent = FinalRowSince(host, hostMark, "send", kWineLimit);
  EXPECT_EQ(PhaseOf(sent), 9) << host.Transcript();
  EXPECT_EQ(LineField(sent, "text"), "Cancelled. Unconfirmed source files are kept.");
  const std::string received = FinalRowSince(wine, wineMark, "receive", kWineLimit);
  EXPECT_GE(PhaseOf(received), 9) << wine.Transcript();
  EXPECT_EQ(Sha256Of(large), digest) << "the source stays whole";
  EXPECT_FALSE(fs::exists(pasted / "large.bin")) << "no partial file under its name";
  // Neither the staging folder nor the marker copy stays behind.
  EXPECT_TRUE(WaitUntil([&] { return fs::is_empty(pasted); })) << wine.Transcript();
  QuitBoth();
}

}  // namespace
}  // namespace Quillbay::Testing
