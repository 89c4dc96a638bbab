// The banded encoder: whatever the size and the number of bands, the file is a valid PNG with
// one IDAT chunk per band, and libpng decodes it to the same pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/images/image_codec.h"
#include "components/images/png_encoder.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Noise rows, flat rows, horizontal and vertical gradients and copies of the row above, so
// that rows of every kind meet at the band edges.
BgraImage MixedImage(std::uint32_t width, std::uint32_t height) {
  BgraImage image{width, height, Bytes(std::size_t{width} * height * 4)};
  std::mt19937 random(width * 31 + height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.pixels[(std::size_t{y} * width + x) * 4];
      for (int channel = 0; channel < 4; ++channel) {
        switch (y % 5) {
          case 0:
            pixel[channel] = static_cast<std::uint8_t>(random());
            break;
          case 1:
            pixel[channel] = static_cast<std::uint8_t>(x * 3 + channel);
            break;
          case 2:
            pixel[channel] = y > 0 ? pixel[channel - std::ptrdiff_t{width} * 4] : 9;
            break;
          case 3:
            pixel[channel] = static_cast<std::uint8_t>(y * 5 + x / 7 + channel);
            break;
          default:
            pixel[channel] = channel == 3 ? 255 : 200;
        }
      }
    }
  }
  return image;
}

struct Parsed {
  int dataChunks = 0;
  Bytes filtered;  // The inflated image data: a filter byte, then the row.
};

// Walks the chunks of a PNG whose checks passed and inflates its image data.
Parsed Parse(const Bytes& png, std::size_t filteredBytes) {
  Parsed parsed;
  Bytes stream;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = Network::ReadBigEndian32(&png[at]);
    if (std::equal(&png[at + 4], &png[at + 8], "IDAT")) {
      ++parsed.dataChunks;
      stream.insert(stream.end(), &png[at + 8], &png[at + 8] + length);
    }
    at += 12 + length;
  }
  parsed.filtered.resize(filteredBytes);
  uLongf size = static_cast<uLongf>(filteredBytes);
  EXPECT_EQ(
      uncompress(parsed.filtered.data(), &size, stream.data(), static_cast<uLong>(stream.size())),
      Z_OK);
  EXPECT_EQ(size, filteredBytes);
  return parsed;
}

TEST(PngEncoderTest, EveryBandingOfEverySizeDecodesToTheSamePixels) {
  struct Case {
    std::uint32_t width, height;
    unsigned bands;
    int expectedChunks;
  };
  const Case cases[] = {
      {1, 1, 1, 1},    {1, 1, 4, 1},     {3, 1, 8, 1}, {1, 7, 3, 3},     {17, 13, 5, 5},
      {257, 33, 4, 4}, {64, 64, 64, 64}, {5, 2, 2, 2}, {300, 900, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.bands);
    const BgraImage image = MixedImage(c.width, c.height);
    const std::optional<Bytes> png = EncodePngInBands(image, c.bands);
    ASSERT_TRUE(png);
    EXPECT_TRUE(IsValidPng(*png));
    EXPECT_EQ(DecodeImage(*png, ImageContainers::kPngOnly), image);
    const Parsed parsed = Parse(*png, (std::size_t{c.width} * 4 + 1) * c.height);
    EXPECT_EQ(parsed.dataChunks, c.expectedChunks);
  }
}

TEST(PngEncoderTest, RowsOfDifferentKindsGetDifferentFilters) {
  const BgraImage image = MixedImage(200, 50);
  const std::optional<Bytes> png = EncodePngInBands(image, 2);
  ASSERT_TRUE(png);
  const std::size_t rowBytes = 200 * 4 + 1;
  const Parsed parsed = Parse(*png, rowBytes * 50);
  std::set<int> filters;
  for (std::size_t row = 0; row < 50; ++row) {
    const int filter = parsed.filtered[row * rowBytes];
    ASSERT_LE(filter, 4);
    filters.insert(filter);
    // A copy of the row above is best sent as its difference: zeros.
    if (row % 5 == 2 && row > 0) {
      EXPECT_EQ(filter, 2) << "row " << row;
    }
  }
  EXPECT_GE(filters.size(), 3u);
}

// Noise switches a band to storing its runs; the flat rows after it are compressed again, and
// the pixels survive both switches.
TEST(PngEncoderTest, CompressionComesBackAfterNoiseInTheSameBand) {
  const std::uint32_t width = 512, height = 1600;  // Over 3 MiB in one band.
  BgraImage image{width, height, Bytes(std::size_t{width} * height * 4, 0)};
  std::mt19937 random(5);
  const std::size_t noiseBytes = std::size_t{width} * 4 * (height / 2);
  for (std::size_t i = 0; i < noiseBytes; ++i)
    image.pixels[i] = static_cast<std::uint8_t>(random());
  const std::optional<Bytes> png = EncodePngInBands(image, 1);
  ASSERT_TRUE(png);
  EXPECT_EQ(DecodeImage(*png, ImageContainers::kPngOnly), image);
  // Stored whole from the noise on, the file would be as large as the image.
  EXPECT_LT(png->size(), noiseBytes + noiseBytes / 2) << "the flat half is compressed";
}

TEST(PngEncoderTest, RefusesAnInvalidImageOrNoBands) {
  EXPECT_FALSE(EncodePngInBands(BgraImage{2, 2, Bytes(15, 0)}, 1));
  EXPECT_FALSE(EncodePngInBands(BgraImage{0, 1, {}}, 1));
  EXPECT_FALSE(EncodePngInBands(MixedImage(2, 2), 0));
}

TEST(PngEncoderTest, BandsFollowTheImageSizeAndStayWithinEight) {
  EXPECT_EQ(PngEncodingBands(MixedImage(10, 10)), 1u) << "a small image is one band";
  const unsigned large = PngEncodingBands(BgraImage{2560, 2048, {}});
  EXPECT_GE(large, 1u);
  EXPECT_LE(large, 8u);
}

}  // namespace
}  // namespace Quillbay::Components
