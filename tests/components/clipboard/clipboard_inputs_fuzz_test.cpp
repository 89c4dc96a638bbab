// Bounded, seeded fuzzing of everything another program can put on the clipboard: CF_HTML and
// RTF blocks, CF_UNICODETEXT blocks, DIB headers and palettes, and image bytes for the codec
// (WIC on the windows build, libpng on the host build), alone and through a whole Read. Besides
// not crashing (and no sanitizer report on the host build), whatever is accepted must be a valid
// payload or image made of the input, and must convert back to what was read.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"
#include "components/clipboard/memory_clipboard.h"
#include "tests/components/support/byte_text.h"
#include "tests/components/support/mutator.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Testing::Bytes;
using Testing::BytesOf;
using Testing::Hex;
using Testing::Mutator;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

Bytes Terminated(std::string_view text) {
  Bytes out = BytesOf(text);
  out.push_back(0);
  return out;
}

std::vector<Bytes> MarkupSamples() {
  return {*HtmlBlockFromPayload({Kind::kHtml, BytesOf("<b>\xE2\x82\xAC</b>"), 0, 0}),
          *HtmlBlockFromPayload({Kind::kHtml, BytesOf("<html>x</html>"), 0, 0}),
          Terminated("Version:1.0\r\nStartHTML:40\r\nEndHTML:45\r\nhtml!"),
          Terminated(" {\\rtf1\\ansi x}")};
}

std::vector<Bytes> DibSamples() {
  using Testing::TestDib;
  return {
      Testing::BuildDib({40, 3, 2, 1, 0, {}, 0, {0, 0xFFFFFF}, {{0xA0}, {0x40}}}),
      Testing::BuildDib({40, 3, -2, 4, 0, {}, 3, {1, 2, 3}, {{0x12, 0x00}, {0x21, 0x20}}}),
      Testing::BuildDib({40, 2, 1, 8, 0, {}, 2, {0x102030, 0x405060}, {{1, 0}}}),
      Testing::BuildDib({108, 1, 2, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0, {}, {{1, 2}, {3, 4}}}),
      Testing::BuildDib({124,
                         2,
                         1,
                         32,
                         3,
                         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                         0,
                         {},
                         {{1, 2, 3, 4, 5, 6, 7, 8}}}),
      Testing::BuildDib({40, 1, 1, 24, 0, {}, 0, {}, {{9, 8, 7}}}),
  };
}

std::vector<Bytes> ImageSamples() {
  return {Testing::BuildPng(
              {2, 2, 8, 6, false, {}, {}, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 0, 0, 0, 0}}}),
          Testing::BuildPng({3, 1, 2, 3, false, {1, 2, 3, 4, 5, 6}, {7}, {{0x1B}}}),
          Testing::BuildPng({2, 2, 8, 0, true, {}, {}, {{1, 2}, {3, 4}}}),
          Testing::BuildBmpFile({40, 2, 1, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}}}),
          Testing::BuildGif(1)};
}

TEST(ClipboardInputsFuzzTest, RichFormatBlocks) {
  Mutator mutator(0x47AB);
  const std::vector<Bytes> samples = MarkupSamples();
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    const Bytes block = mutator.Next(samples, 160);
    for (const Kind kind : {Kind::kHtml, Kind::kRtf}) {
      const std::optional<Payload> payload = RichPayloadFromBlock(kind, block);
      if (!payload) continue;
      ++accepted;
      ASSERT_TRUE(IsValidPayload(*payload)) << Hex(block);
      ASSERT_EQ(payload->kind, kind);
      ASSERT_NE(std::search(block.begin(), block.end(), payload->data.begin(), payload->data.end()),
                block.end())
          << "the payload is a part of the block: " << Hex(block);
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST(ClipboardInputsFuzzTest, UnicodeTextBlocks) {
  Mutator mutator(0x7E47);
  const std::vector<Bytes> samples = {
      *BlockFromTextPayload({Kind::kText, BytesOf("caf\xC3\xA9 \xF0\x9F\x98\x80"), 0, 0}),
      *BlockFromTextPayload({Kind::kText, {}, 0, 0})};
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    const Bytes block = mutator.Next(samples, 48);
    const std::optional<Payload> text = TextPayloadFromBlock(block);
    if (!text) continue;
    ++accepted;
    ASSERT_TRUE(IsValidPayload(*text)) << Hex(block);
    const Bytes again = *BlockFromTextPayload(*text);
    ASSERT_TRUE(again.size() <= block.size() &&
                std::equal(again.begin(), again.end(), block.begin()))
        << "the text is the block up to its terminator: " << Hex(block);
  }
  EXPECT_GT(accepted, 0);
}

TEST(ClipboardInputsFuzzTest, DibHeadersAndPalettes) {
  Mutator mutator(0xD1B5);
  const std::vector<Bytes> samples = DibSamples();
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    const Bytes dib = mutator.Next(samples, 96);
    const std::optional<BgraImage> image = DibToBgra(dib);
    if (!image) continue;
    ++accepted;
    ASSERT_TRUE(IsValidBgraImage(*image)) << Hex(dib);
    const auto height =
        static_cast<std::int32_t>(dib[8] | dib[9] << 8 | dib[10] << 16 | dib[11] << 24);
    ASSERT_EQ(image->height, static_cast<std::uint32_t>(height < 0 ? -height : height));
    ASSERT_EQ(DibToBgra(*BgraToDibV5(*image)), image) << Hex(dib);
  }
  EXPECT_GT(accepted, 0);
}

TEST(ClipboardInputsFuzzTest, ImageBytesForTheCodec) {
  Mutator mutator(0x1A6E);
  const std::vector<Bytes> samples = ImageSamples();
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) {
    const Bytes data = mutator.Next(samples, 96);
    const bool requirePng = i % 2 == 0;
    const std::optional<BgraImage> image = DecodeImageToBgra(data, requirePng);
    if (!image) continue;
    ++accepted;
    ASSERT_TRUE(IsValidBgraImage(*image)) << Hex(data);
    if (requirePng) {
      ASSERT_TRUE(IsValidPng(data));
    }
    const std::optional<Bytes> png = EncodeBgraToPng(*image);
    ASSERT_TRUE(png) << Hex(data);
    ASSERT_EQ(DecodeImageToBgra(*png, true), image) << Hex(data);
  }
  EXPECT_GT(accepted, 0);
}

// The same inputs as one program's copy, through the whole read.
TEST(ClipboardInputsFuzzTest, ReadsOfMutatedCopies) {
  Mutator mutator(0xC09E);
  const std::vector<Bytes> markup = MarkupSamples();
  const std::vector<Bytes> dibs = DibSamples();
  const std::vector<Bytes> images = ImageSamples();
  const std::vector<Bytes> texts = {
      *BlockFromTextPayload({Kind::kText, BytesOf("t\xC3\xA9xt"), 0, 0})};
  const auto memory = std::make_shared<MemoryClipboard>();
  const std::unique_ptr<ClipboardAccess> access = CreateClipboardAccess(memory);
  const ClipboardFormat formats[] = {memory->RegisterFormat("HTML Format"),
                                     memory->RegisterFormat("Rich Text Format"),
                                     kClipboardUnicodeText,
                                     kClipboardDib,
                                     kClipboardDibV5,
                                     memory->RegisterFormat("PNG"),
                                     memory->RegisterFormat("GIF")};
  int other = 0, read = 0;
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t error = 0;
    ASSERT_TRUE(memory->Open(&other, error));
    ASSERT_TRUE(memory->Empty(error));
    for (const ClipboardFormat format : formats) {
      if (mutator.Below(3) != 0) continue;
      const std::vector<Bytes>& samples = format == formats[0] || format == formats[1] ? markup
                                          : format == kClipboardUnicodeText            ? texts
                                          : format == kClipboardDib || format == kClipboardDibV5
                                              ? dibs
                                              : images;
      std::unique_ptr<ClipboardBlock> block = memory->PrepareBlock(mutator.Next(samples, 64));
      ASSERT_TRUE(memory->SetData(format, block, error));
    }
    memory->Close();
    Payload primary;
    std::optional<Payload> plain;
    std::uint32_t sequence = 0;
    const std::uint8_t status = access->Read(primary, plain, sequence);
    ASSERT_TRUE(status == ClipboardAccess::kReadOk || status == ClipboardAccess::kReadNothing);
    if (status != ClipboardAccess::kReadOk) continue;
    ++read;
    ASSERT_TRUE(IsValidPayload(primary));
    ASSERT_TRUE(!plain || (plain->kind == Kind::kText && IsValidPayload(*plain)));
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace Quillbay::Components
