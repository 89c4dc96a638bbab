// The image work done away from the clipboard's thread: a peer's image prepared once (one
// decode, one encode) must give the same CF_DIBV5 and the same read-back as converting it on
// the spot and then decoding the block again, which is what a Read of the block does.
#include "components/clipboard/clipboard_image_preparation.h"

#include <gtest/gtest.h>

#include "components/clipboard/image_conversion.h"
#include "tests/components/support/test_images.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

TEST(ClipboardImagePreparation, GivesTheBlockAndTheReadBackOfTwoDecodesWithOne) {
  struct Case {
    const char* name;
    Payload image;
  } cases[] = {
      {"PNG with clear and half-clear pixels",
       {Kind::kPng,
        *EncodeBgraToPng(Testing::ImageOf(
            3, 2, {0x00FFFFFF, 0x80102030, 0xFF405060, 0x01020304, 0xFEFDFCFB, 0x7F7F7F7F})),
        4, 1}},
      {"PNG in stored blocks, two rows",
       {Kind::kPng, Testing::BuildPng({1, 2, 8, 6, false, {}, {}, {{1, 2, 3, 4}, {5, 6, 7, 8}}}), 4,
        2}},
      {"24-bit bottom-up DIB",
       {Kind::kDib,
        Testing::BuildDib(
            {40, 2, 2, 24, 0, {}, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}}),
        4, 3}},
      {"16-bit DIB",
       {Kind::kDib, Testing::BuildDib({40, 1, 1, 16, 0, {}, 0, {}, {{0xFF, 0x7F}}}), 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BgraImage> pixels = c.image.kind == Kind::kDib
                                                ? DibToBgra(c.image.data)
                                                : DecodeImageToBgra(c.image.data, true);
    ASSERT_TRUE(pixels);
    const std::optional<Bytes> dib = BgraToDibV5(*pixels);
    ASSERT_TRUE(dib);
    const std::optional<BgraImage> again = DibToBgra(*dib);  // What a Read decodes.
    ASSERT_TRUE(again);

    const std::optional<PreparedClipboardImage> prepared = PrepareClipboardImage(c.image);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->dibV5, *dib);
    EXPECT_EQ(prepared->readBack, (Payload{Kind::kPng, *EncodeBgraToPng(*again), 0, 0}));
    EXPECT_EQ(PngPayloadFromImageBlocks(
                  {{kClipboardDibV5, ClipboardImageBlock::Decoding::kDib, prepared->dibV5}}),
              prepared->readBack);
  }
}

TEST(ClipboardImagePreparation, RefusesWhatIsNotAnImageThatDecodes) {
  const Bytes bomb = Testing::BuildShortPng(8192, 8192, 8, 6, false, 4);
  const Payload refused[] = {
      {Kind::kText, {'h', 'i'}, 0, 0},
      {Kind::kPng, bomb, 0, 0},
      {Kind::kPng, Testing::BuildGif(1), 0, 0},  // Not a PNG, though it is an image.
      {Kind::kDib, {1, 2, 3}, 0, 0},
  };
  for (const Payload& payload : refused) EXPECT_FALSE(PrepareClipboardImage(payload));
}

TEST(ClipboardImagePreparation, TheFirstBlockThatConvertsGivesThePng) {
  using Decoding = ClipboardImageBlock::Decoding;
  const BgraImage pixels = Testing::ImageOf(1, 1, {0xFF102030});
  const Bytes dib = Testing::BuildDib({40, 1, 1, 24, 0, {}, 0, {}, {{0x30, 0x20, 0x10}}});
  const std::optional<Payload> png = PngPayloadFromImageBlocks({
      {0xC001, Decoding::kPng, {1, 2, 3}},        // Broken: skipped.
      {kClipboardDibV5, Decoding::kDib, {4, 5}},  // Broken: skipped.
      {kClipboardDib, Decoding::kDib, dib},       // Taken.
      {0xC002, Decoding::kPng, *EncodeBgraToPng(Testing::ImageOf(1, 1, {0xFF000000}))},
  });
  ASSERT_TRUE(png);
  EXPECT_EQ(png->kind, Kind::kPng);
  EXPECT_EQ(DecodeImageToBgra(png->data, true), pixels);
  EXPECT_FALSE(PngPayloadFromImageBlocks({{kClipboardDib, Decoding::kDib, {4, 5}}}));
  EXPECT_FALSE(PngPayloadFromImageBlocks({}));
}

}  // namespace
}  // namespace Quillbay::Components
