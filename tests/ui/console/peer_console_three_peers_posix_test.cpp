// Three quillbay-peer processes in three network namespaces on one bridged link, each with the
// share-clipboard service over its own clipboard. Alpha pairs with Beta and Gamma; what another
// program copies on Alpha (text, HTML with its plain text, RTF, a PNG, a DIB) lands on the
// other two clipboards with the same bytes and one notification each; a 64 MiB PNG arrives
// whole; and a copy made on a receiver while an item is on its way there wins.
// Needs root; skips otherwise.
#include <gtest/gtest.h>
#include <zlib.h>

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

// The value of `name=` in a line; fields end at a space, except text=, which ends the line.
std::string Field(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 2;
  if (name == "text") return line.substr(from);
  return line.substr(from, line.find(' ', from) - from);
}

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  Sha256Digest digest{};
  EXPECT_TRUE(ComputeSha256(data.data(), data.size(), digest));
  return Components::ToLowerHex(digest.data(), digest.size());
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
  AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendBigEndian32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt,
                                                          static_cast<uInt>(out.size() - typeAt))));
}

// An RGBA PNG of noise in stored (uncompressed) deflate blocks: its file is as large as its
// pixels, and no encoder makes the image much smaller. Built with zlib's own stored blocks and
// checksums rather than the code under test, and quick to make under the sanitizers.
std::vector<std::uint8_t> NoisePng(std::uint32_t width, std::uint32_t height) {
  const std::size_t rowBytes = 1 + std::size_t{width} * 4;  // Filter byte 0, then the pixels.
  std::vector<std::uint8_t> scanlines(rowBytes * height);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t row = 0; row < height; ++row) {
    for (std::size_t at = row * rowBytes + 1; at < (row + 1) * rowBytes; at += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(&scanlines[at], &state, std::min<std::size_t>(8, (row + 1) * rowBytes - at));
    }
  }
  uLongf streamBytes = compressBound(static_cast<uLong>(scanlines.size()));
  std::vector<std::uint8_t> stream(streamBytes);
  EXPECT_EQ(compress2(stream.data(), &streamBytes, scanlines.data(),
                      static_cast<uLong>(scanlines.size()), Z_NO_COMPRESSION),
            Z_OK);
  stream.resize(streamBytes);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  AppendBigEndian32(header, width);
  AppendBigEndian32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced.
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", stream);
  AppendChunk(png, "IEND", {});
  return png;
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
  const std::string alphaId = IdOf(alpha.Next("ready port=15040 id="));
  const std::string betaId = IdOf(beta.Next("ready port=15040 id="));
  const std::string gammaId = IdOf(gamma.Next("ready port=15040 id="));
  ASSERT_FALSE(alphaId.empty() || betaId.empty() || gammaId.empty())
      << alpha.Transcript() << beta.Transcript() << gamma.Transcript();
  ASSERT_TRUE(WaitUntilListed(alpha, betaId)) << alpha.Transcript();
  alpha.Send("connect Beta");
  ASSERT_FALSE(beta.Next("state 3 Connected to 1 devices").empty()) << beta.Transcript();
  ASSERT_TRUE(WaitUntilListed(alpha, gammaId)) << alpha.Transcript();
  alpha.Send("connect Gamma");
  ASSERT_FALSE(gamma.Next("state 3 Connected to 1 devices").empty()) << gamma.Transcript();
  ASSERT_TRUE(WaitUntilListed(alpha, gammaId, " connected=1")) << alpha.Transcript();
  // Alpha's state number stayed 3 when its second device came; asked, it counts both.
  EXPECT_EQ(alpha.Ask("state", "state "), "state 3 Connected to 2 devices") << alpha.Transcript();

  const std::string text = CopyArrives("copy text plain words", "text");
  EXPECT_EQ(Field(text, "kind"), "1");
  EXPECT_EQ(Field(text, "text"), "plain words");
  const std::string html = CopyArrives("copy html <b>bold</b> words", "text");
  EXPECT_EQ(Field(html, "kind"), "4");
  EXPECT_EQ(Field(html, "plainBytes"), "17") << "the plain text travelled with it";
  const std::string rtf = CopyArrives("copy rtf {\\rtf1 rich}", "text");
  EXPECT_EQ(Field(rtf, "kind"), "3");
  EXPECT_EQ(Field(rtf, "bytes"), "12");
  EXPECT_EQ(Field(rtf, "plainBytes"), "12");

  const std::vector<std::uint8_t> png = NoisePng(5, 3);
  WriteFile(files / "small.png", png);
  const std::string pngLine = CopyArrives("copy png " + (files / "small.png").string(), "image");
  EXPECT_EQ(Field(pngLine, "kind"), "5");

  // A DIB travels as PNG; the PNG the peers hold has the DIB's pixels.
  TestDib dib;
  dib.width = 2;
  dib.height = -2;
  dib.rows = {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0}};
  WriteFile(files / "small.bmp", BuildBmpFile(dib));
  const std::string dibLine = CopyArrives("copy dib " + (files / "small.bmp").string(), "image");
  const std::optional<Components::BgraImage> pixels = Components::DibToBgra(BuildDib(dib));
  ASSERT_TRUE(pixels.has_value());
  const std::optional<std::vector<std::uint8_t>> expected = Components::EncodeBgraToPng(*pixels);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(Field(dibLine, "kind"), "5");
  EXPECT_EQ(Field(dibLine, "sha256"), Sha256Hex(*expected));
  EXPECT_EQ(Components::DecodeImageToBgra(*expected, true), pixels);

  // 4096 x 4096 pixels of noise: a PNG of 64 MiB, and as large again when Alpha reads it and
  // makes the PNG it sends. Both peers receive what Alpha's clipboard holds, whole; their
  // clipboards hold it once they tell of the image.
  const std::filesystem::path big = files / "big.png";
  WriteFile(big, NoisePng(4096, 4096));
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
  EXPECT_EQ(Field(sent, "kind"), "5");
  EXPECT_GE(std::stoull(Field(sent, "bytes")), std::uint64_t{64} << 20);
  for (const std::string& line : arrived) {
    EXPECT_EQ(Field(line, "bytes"), Field(sent, "bytes"));
    EXPECT_EQ(Field(line, "sha256"), Field(sent, "sha256"));
  }

  // Alpha copies another image; Beta copies a text as soon as the image has arrived there,
  // while Beta's clipboard is still being prepared for it (seconds, for 16 MiB of pixels).
  // Beta's copy is the newest: it reaches Alpha, and the image never replaces it on Beta.
  const std::filesystem::path medium = files / "medium.png";
  WriteFile(medium, NoisePng(2048, 2048));
  const std::size_t betaImages = beta.Count("notify image ");
  alpha.Send("copy png " + medium.string());
  ASSERT_FALSE(beta.Next("received kind=5 ").empty()) << beta.Transcript();
  beta.Send("copy text beta wins");
  ASSERT_FALSE(alpha.Next("notify text from=Beta").empty()) << alpha.Transcript();
  EXPECT_EQ(Field(Clipboard(alpha), "text"), "beta wins") << alpha.Transcript();
  EXPECT_EQ(Field(Clipboard(beta), "text"), "beta wins") << beta.Transcript();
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
