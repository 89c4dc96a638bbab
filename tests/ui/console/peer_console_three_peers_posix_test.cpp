// Three quillbay-peer processes in three network namespaces on one bridged link, each with the
// share-clipboard service over its own clipboard. Alpha pairs with Beta and Gamma; what another
// program copies on Alpha (text, HTML with its plain text, RTF, a PNG, a DIB) lands on the
// other two clipboards with the same bytes and one notification each; a 64 MiB PNG arrives
// whole; and a copy made on a receiver while an item is on its way there wins.
// Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "components/clipboard/image_conversion.h"
#include "components/stores/hex_text.h"
#include "network/base/sha256.h"
#include "tests/components/support/test_images.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  Sha256Digest digest{};
  EXPECT_TRUE(ComputeSha256(data.data(), data.size(), digest));
  return Components::ToLowerHex(digest.data(), digest.size());
}

class PeerConsoleThreePeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }

  // What `console` reads on its clipboard.
  static std::string Clipboard(Console& console) { return console.Ask("clipboard", "clipboard "); }

  // Alpha copies with `command`; Beta and Gamma each show one notification of `kind` and then
  // the very clipboard Alpha has. Returns Alpha's clipboard line.
  std::string CopyArrives(const std::string& command, const std::string& kind) {
    const std::size_t betaBefore = beta.Count("notify ");
    const std::size_t gammaBefore = gamma.Count("notify ");
    alpha.Send(command);
    const std::string wanted = "notify " + kind + " from=Alpha";
    EXPECT_FALSE(beta.Next(wanted).empty()) << command << beta.Transcript();
    EXPECT_FALSE(gamma.Next(wanted).empty()) << command << gamma.Transcript();
    const std::string atAlpha = Clipboard(alpha);
    // A rich copy travels as its plain text and then its rich form, two items: a tick that
    // falls between them writes the text first and the pair on the next tick, which tells of
    // no second balloon.
    for (Console* receiver : {&beta, &gamma}) {
      std::string seen;
      EXPECT_TRUE(WaitUntil([&] {
        seen = Clipboard(*receiver);
        return seen == atAlpha;
      })) << command
          << "\n  holds " << seen << "\n  wanted " << atAlpha;
    }
    EXPECT_EQ(beta.Count("notify "), betaBefore + 1) << command;
    EXPECT_EQ(gamma.Count("notify "), gammaBefore + 1) << command;
    return atAlpha;
  }

  NetnsLink link{3};
  TempFolder alphaData, betaData, gammaData, files;
  Console alpha{Console::InNamespace(link, 0, alphaData, "Alpha")};
  Console beta{Console::InNamespace(link, 1, betaData, "Beta")};
  Console gamma{Console::InNamespace(link, 2, gammaData, "Gamma")};
};

TEST_F(PeerConsoleThreePeersTest, CopiesReachBothPeersWithTheSameBytesAndTheReceiversCopyWins) {
  ASSERT_TRUE(HubConnectsBetaAndGamma(alpha, beta, gamma));
  // Alpha's state number stayed 3 when its second device came; asked, it counts both.
  EXPECT_EQ(alpha.Ask("state", "state "), "state 3 Connected to 2 devices") << alpha.Transcript();

  const std::string text = CopyArrives("copy text plain words", "text");
  EXPECT_EQ(LineField(text, "kind"), "1");
  EXPECT_EQ(LineField(text, "text"), "plain words");
  const std::string html = CopyArrives("copy html <b>bold</b> words", "text");
  EXPECT_EQ(LineField(html, "kind"), "4");
  EXPECT_EQ(LineField(html, "plainBytes"), "17") << "the plain text travelled with it";
  const std::string rtf = CopyArrives("copy rtf {\\rtf1 rich}", "text");
  EXPECT_EQ(LineField(rtf, "kind"), "3");
  EXPECT_EQ(LineField(rtf, "bytes"), "12");
  EXPECT_EQ(LineField(rtf, "plainBytes"), "12");

  const std::vector<std::uint8_t> png = BuildNoisePng(5, 3);
  WriteBytesFile(files / "small.png", png);
  const std::string pngLine = CopyArrives("copy png " + (files / "small.png").string(), "image");
  EXPECT_EQ(LineField(pngLine, "kind"), "5");

  // A DIB travels as PNG; the PNG the peers hold has the DIB's pixels.
  TestDib dib;
  dib.width = 2;
  dib.height = -2;
  dib.rows = {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0}};
  WriteBytesFile(files / "small.bmp", BuildBmpFile(dib));
  const std::string dibLine = CopyArrives("copy dib " + (files / "small.bmp").string(), "image");
  const std::optional<Components::BgraImage> pixels = Components::DibToBgra(BuildDib(dib));
  ASSERT_TRUE(pixels.has_value());
  const std::optional<std::vector<std::uint8_t>> expected = Components::EncodeBgraToPng(*pixels);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(LineField(dibLine, "kind"), "5");
  EXPECT_EQ(LineField(dibLine, "sha256"), Sha256Hex(*expected));
  EXPECT_EQ(Components::DecodeImageToBgra(*expected, true), pixels);

  // 4096 x 4096 pixels of noise: a PNG of 64 MiB, and as large again when Alpha reads it and
  // makes the PNG it sends. Both peers receive what Alpha's clipboard holds, whole; their
  // clipboards hold it once they tell of the image.
  const std::filesystem::path big = files / "big.png";
  WriteBytesFile(big, BuildNoisePng(4096, 4096));
  ASSERT_GE(std::filesystem::file_size(big), std::uintmax_t{64} << 20);
  alpha.Send("copy png " + big.string());
  // Nothing else runs in the consoles while the item is on the wire and being written: a
  // receiver that stalls for 200 ms fails the sender's send, and a write more than 2 s after
  // the arrival is dropped.
  std::vector<std::string> arrived;
  for (Console* receiver : {&beta, &gamma}) {
    arrived.push_back(receiver->Next("received kind=5 "));
    ASSERT_FALSE(arrived.back().empty()) << receiver->Transcript();
  }
  for (Console* receiver : {&beta, &gamma}) {
    ASSERT_FALSE(receiver->Next("notify image from=Alpha").empty()) << receiver->Transcript();
  }
  const std::string sent = Clipboard(alpha);
  EXPECT_EQ(LineField(sent, "kind"), "5");
  EXPECT_GE(std::stoull(LineField(sent, "bytes")), std::uint64_t{64} << 20);
  for (const std::string& line : arrived) {
    EXPECT_EQ(LineField(line, "bytes"), LineField(sent, "bytes"));
    EXPECT_EQ(LineField(line, "sha256"), LineField(sent, "sha256"));
  }

  // Alpha copies another image; Beta copies a text as soon as the image has arrived there,
  // while Beta's clipboard is still being prepared for it (seconds, for 16 MiB of pixels).
  // Beta's copy is the newest: it reaches Alpha, and the image never replaces it on Beta.
  const std::filesystem::path medium = files / "medium.png";
  WriteBytesFile(medium, BuildNoisePng(2048, 2048));
  const std::size_t betaImages = beta.Count("notify image ");
  alpha.Send("copy png " + medium.string());
  ASSERT_FALSE(beta.Next("received kind=5 ").empty()) << beta.Transcript();
  beta.Send("copy text beta wins");
  ASSERT_FALSE(alpha.Next("notify text from=Beta").empty()) << alpha.Transcript();
  EXPECT_EQ(LineField(Clipboard(alpha), "text"), "beta wins") << alpha.Transcript();
  EXPECT_EQ(LineField(Clipboard(beta), "text"), "beta wins") << beta.Transcript();
  // Once Beta has written a later item, whatever became of the image is settled. Beta's UI
  // thread may still be preparing the image (seconds in the sanitizer build), and a text that
  // waits there for more than 2 s is dropped by the write deadline: Alpha copies again then.
  bool settled = false;
  for (int attempt = 0; attempt < 5 && !settled; ++attempt) {
    alpha.Send("copy text settled " + std::to_string(attempt));
    settled =
        !beta.Next(
                 [](const std::string& line) { return StartsWith(line, "notify text from=Alpha"); },
                 std::chrono::seconds(15))
             .empty();
  }
  ASSERT_TRUE(settled) << beta.Transcript();
  EXPECT_EQ(beta.Count("notify image "), betaImages) << beta.Transcript();

  for (Console* console : {&alpha, &beta, &gamma}) {
    console->Send("quit");
    EXPECT_EQ(console->Process().Finish(kConsoleLimit), 0) << console->Transcript();
  }
}

}  // namespace
}  // namespace Quillbay::Testing
