// Whose files a notification names, between three quillbay-peer processes in network
// namespaces: the hub, connected to Beta and Gamma, takes a text from Gamma and then an offer
// of files from Beta. The "Files were updated by" notification (the tray's balloon, the
// console's `notify files` line) must name Beta, the peer whose files are now on the
// clipboard, not Gamma, who sent the last text. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/network/support/netns_link.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_files.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

TEST(PeerConsoleFilesSenderTest, TheFilesNotificationNamesThePeerWhoseFilesCame) {
  NetnsLink link(3);
  if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  PeerFolders hubFolders, betaFolders, gammaFolders;
  const std::filesystem::path file = betaFolders.home / "beta.txt";
  WriteText(file, "from beta\n");

  ConsoleProcess hub(FilesConsole(link, 0, hubFolders, "Hub"));
  ConsoleProcess beta(FilesConsole(link, 1, betaFolders, "Beta"));
  ConsoleProcess gamma(FilesConsole(link, 2, gammaFolders, "Gamma"));
  ASSERT_TRUE(HubConnectsBetaAndGamma(hub, beta, gamma));
  ASSERT_TRUE(WaitUntil([&] {
    return FileTransferReady(hub, 2) && FileTransferReady(beta, 1) && FileTransferReady(gamma, 1);
  })) << hub.Transcript();

  gamma.Send("copy text from gamma");
  ASSERT_FALSE(hub.Next("notify text from=Gamma").empty()) << hub.Transcript();
  // The hub passes Gamma's text on to Beta. Beta copies once that is on its clipboard: a text
  // that arrived after Beta's copy is the newer item and takes the files' place, and then no
  // offer is left to send.
  ASSERT_FALSE(beta.Next("notify text from=Hub").empty()) << beta.Transcript();
  const std::size_t mark = Mark(hub);
  beta.Send("copy files " + Quoted(file));
  const std::string notified = LineSince(
      hub, mark, [](const std::string& line) { return StartsWith(line, "notify files "); });
  EXPECT_EQ(notified, "notify files from=Beta") << hub.Transcript();

  for (ConsoleProcess* console : {&hub, &beta, &gamma}) {
    console->Send("quit");
    EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
  }
}

}  // namespace
}  // namespace Quillbay::Testing
