#pragma once
// Images built byte by byte for the image and clipboard tests, independent of the code under
// test: DIB blocks, BMP files, PNG files (zlib stored blocks, so any pixels can be written
// without a compressor, interlaced or not) and GIF files.

#include <cstdint>
#include <vector>

#include "components/images/bgra_image.h"

namespace Quillbay::Testing {

using Bytes = std::vector<std::uint8_t>;

struct TestDib {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // Negative: rows stored top-down.
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;  // Red, green, blue, alpha: after a 40-byte header (three
                                     // words), inside a larger one (at offset 40).
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB each.
  std::vector<Bytes> rows;             // In stored order, unpadded; padded here to 4 bytes.
};
Bytes BuildDib(const TestDib& dib);

// A BMP file: the 14-byte file header, then the block.
Bytes BuildBmpFile(const TestDib& dib);

struct TestPng {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t depth = 8;
  std::uint8_t colorType = 6;
  bool interlaced = false;  // Adam7; only for whole-byte pixels.
  Bytes palette;            // PLTE, when not empty.
  Bytes transparency;       // tRNS, when not empty.
  std::vector<Bytes> rows;  // Packed samples of each row, top to bottom.
};
Bytes BuildPng(const TestPng& png);

// A PNG of the given size whose every sample is 0, compressed with fixed Huffman codes, so that
// even 8193 x 8193 pixels take a few kilobytes.
Bytes BuildZeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                   std::uint8_t colorType);

// An 8-bit RGBA PNG of noise in stored deflate blocks: its file is as large as its pixels, and
// no encoder makes the image much smaller. Another seed gives other noise.
Bytes BuildNoisePng(std::uint32_t width, std::uint32_t height,
                    std::uint64_t seed = 0x9E3779B97F4A7C15u);

// A PNG whose header claims width x height but whose image data inflates to `zeros` zero
// bytes only, every chunk well formed: the 69-byte file of 8192 x 8192 RGBA pixels and 4 bytes
// passes every check of the format and then ends before its first row.
Bytes BuildShortPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                    std::uint8_t colorType, bool interlaced, std::uint64_t zeros);

// A 1 x 1 white GIF with `frames` identical frames.
Bytes BuildGif(int frames);

// An image from 0xAARRGGBB values, row by row from the top.
Components::BgraImage ImageOf(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& argb);

}  // namespace Quillbay::Testing
