// Two quillbay-peer processes in two network namespaces joined by a veth pair, driven through
// their standard input and output: they find each other by discovery, pair, carry a text both
// ways, come back together by themselves after one is killed and started again, and a user's
// disconnect on one pauses automatic connection on both. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::seconds;
using Console = ConsoleProcess;

class PeerConsoleNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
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
  EXPECT_FALSE(beta->Next("received kind=1 bytes=16 from=Alpha").empty()) << beta->Transcript();
  beta->Send("copy text hello from beta");
  EXPECT_FALSE(alpha.Next("received kind=1 bytes=15 from=Beta").empty()) << alpha.Transcript();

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
  EXPECT_FALSE(beta->Next("received kind=1 bytes=9 from=Alpha").empty()) << beta->Transcript();
  beta->Send("copy text back again");
  EXPECT_FALSE(alpha.Next("received kind=1 bytes=10 from=Beta").empty()) << alpha.Transcript();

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

}  // namespace
}  // namespace Quillbay::Testing
