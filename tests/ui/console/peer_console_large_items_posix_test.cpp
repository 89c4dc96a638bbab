// Large items between three quillbay-peer processes in network namespaces on one bridged link,
// Alpha paired with Beta and Gamma, as trials on real links met them: Alpha copies ten
// different 64 MiB images, each once the one before has arrived everywhere, and Beta stops
// reading for 1 s in the middle of each (frozen, as a receiver busy with a large item is). Every
// copy arrives whole at both peers, and no session ends. Needs root; skips otherwise. It moves
// more than a gigabyte between sanitized processes, so it runs apart from the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/components/support/test_images.h"
#include "tests/ui/support/console_process.h"
#include "tests/ui/support/receive_pause.h"
#include "tests/ui/support/slow_link.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;

class PeerConsoleLargeItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }

  NetnsLink link{3};
  TempFolder alphaData, betaData, gammaData, files;
  Console alpha{Console::InNamespace(link, 0, alphaData, "Alpha", Traced())};
  Console beta{Console::InNamespace(link, 1, betaData, "Beta", Traced())};
  Console gamma{Console::InNamespace(link, 2, gammaData, "Gamma", Traced())};
};

// Regression: a send failed once the receiver had taken nothing for 200 ms, and a receiver
// busy with a 64 MiB item pauses that long: the session closed in 5 of 12 runs, and the item
// that was on its way was never sent again.
TEST_F(PeerConsoleLargeItemsTest, TenLargeImagesArriveWholeThoughTheReceiverPausesInEach) {
  ASSERT_TRUE(HubConnectsBetaAndGamma(alpha, beta, gamma));
  const std::size_t alphaFrom = alpha.Process().Lines().size();
  const std::size_t betaFrom = beta.Process().Lines().size();
  const std::size_t gammaFrom = gamma.Process().Lines().size();
  constexpr int kImages = 10;
  for (int image = 1; image <= kImages; ++image) {
    SCOPED_TRACE("image " + std::to_string(image));
    // 4096 x 4096 pixels of noise, other noise each time: a PNG of 64 MiB.
    const std::filesystem::path file = files / ("image" + std::to_string(image) + ".png");
    WriteBytesFile(file, BuildNoisePng(4096, 4096, 0x9E3779B97F4A7C15u + image));
    ReceivePause pause(beta);
    alpha.Send("copy png " + file.string());
    // Well into the item: more than the receiver's socket buffers hold.
    ASSERT_TRUE(pause.PauseAfter(16 << 20, std::chrono::seconds(1))) << beta.Transcript();
    std::string arrived[2];
    int index = 0;
    for (Console* receiver : {&beta, &gamma}) {
      // The sanitized build encodes and sends 64 MiB slowly, the more so on a busy machine. A
      // state line would tell of a session's end.
      arrived[index] = receiver->Next(
          [](const std::string& line) {
            return StartsWith(line, "received kind=5 ") || StartsWith(line, "state ");
          },
          std::chrono::minutes(10));
      ASSERT_TRUE(StartsWith(arrived[index], "received kind=5 "))
          << arrived[index] << alpha.Transcript() << beta.Transcript() << gamma.Transcript();
      ++index;
    }
    const std::string sent = alpha.Ask("clipboard", "clipboard ");
    EXPECT_EQ(LineField(arrived[0], "sha256"), LineField(sent, "sha256")) << "Beta has it whole";
    EXPECT_EQ(LineField(arrived[1], "sha256"), LineField(sent, "sha256")) << "Gamma has it whole";
    std::filesystem::remove(file);
  }
  for (auto [console, from] :
       {std::pair{&alpha, alphaFrom}, {&beta, betaFrom}, {&gamma, gammaFrom}}) {
    const auto& lines = console->Process().Lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      EXPECT_FALSE(StartsWith(lines[i], "state ")) << "a session changed: " << lines[i];
    }
  }
  EXPECT_EQ(alpha.Ask("state", "state "), "state 3 Connected to 2 devices");
  for (Console* console : {&alpha, &beta, &gamma}) {
    console->Send("quit");
    EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
  }
}

}  // namespace
}  // namespace Quillbay::Testing
