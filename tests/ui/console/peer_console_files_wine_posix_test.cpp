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

  // The folder of the prefix the Wine console pastes into: C:\Pasted.
  const fs::path pasted = folder / "prefix" / "drive_c" / "Pasted";
  const std::string pastedOnWindows = "C:\\Pasted";
};

TEST_F(PeerConsoleFilesWineTest, TheWineConsolePastesAHostTreeAndAnswersATakenName) {
  PeerFolders hostFolders;
  const fs::path tree = hostFolders.home / fs::path(u8"Dossier \u00e9t\u00e9 \u6587\u4ef6");
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(tree / "empty folder");
  WriteText(tree / "sub" / fs::path(u8"na\u00efve.txt"), "na\u00efve\n");
  WriteText(tree / "sub" / "deeper" / "notes.txt", "deep\n");
  WriteText(tree / "empty.txt", "");
  WriteData(tree / "data.bin", 3 << 20, 5);
  const fs::path report = hostFolders.home / "report.txt";
  WriteText(report, "Hosty's report\n");

  ConsoleProcess host(FilesConsole(link, 0, hostFolders, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  ConsoleProcess wine(WineConsole(hostId));
  ASSERT_TRUE(WineConnects(wine, host, hostId));
  ASSERT_TRUE(WaitUntil([&] { return FileTransferReady(host, 1) && FileTransferReady(wine, 1); },
                        kWineLimit))
      << host.Transcript() << wine.Transcript() << WineLog();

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

  wine.Send("quit");
  host.Send("quit");
  EXPECT_EQ(wine.Process().Finish(kWineLimit), 0) << wine.Transcript();
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
