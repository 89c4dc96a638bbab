#include "tests/components/support/test_images.h"

#include <algorithm>
#include <string>

#include "components/clipboard/crc32.h"
#include "network/base/byte_order.h"

namespace Quillbay::Testing {
namespace {

void AppendLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendLe16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLe32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t DibPixelOffset(const TestDib& dib) {
  const std::size_t masks = dib.headerSize == 40 && dib.compression == 3 ? 12 : 0;
  return dib.headerSize + masks + 4 * dib.palette.size();
}

void AppendChunk(Bytes& out, const std::string& type, const Bytes& data) {
  Network::AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  Network::AppendBigEndian32(out, Components::Crc32(out.data() + typeAt, out.size() - typeAt));
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes StoredZlib(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 0xFFFF);
    out.push_back(at + length == data.size() ? 1 : 0);
    AppendLe16(out, static_cast<std::uint16_t>(length));
    AppendLe16(out, static_cast<std::uint16_t>(~length));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < data.size());
  // Adler-32, reduced once per 5552 bytes (the most that cannot overflow 32 bits), so that
  // images of many megabytes are quick to build.
  std::uint32_t a = 1, b = 0;
  for (std::size_t from = 0; from < data.size(); from += 5552) {
    const std::size_t to = std::min(data.size(), from + 5552);
    for (std::size_t i = from; i < to; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  Network::AppendBigEndian32(out, (b << 16) | a);
  return out;
}

// Deflate's bits, least significant first; Huffman codes go in from their top bit.
class BitWriter {
 public:
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  Bytes Finish() { return out; }

 private:
  void Bit(std::uint32_t bit) {
    if (used == 0) out.push_back(0);
    out.back() |= static_cast<std::uint8_t>(bit << used);
    used = (used + 1) % 8;
  }
  Bytes out;
  int used = 0;
};

// N zero bytes as one fixed-Huffman block: a literal 0, then copies of 258 bytes from one back.
Bytes ZeroZlib(std::uint64_t zeros) {
  BitWriter bits;
  bits.Bits(1, 1);                                                 // Final block.
  bits.Bits(1, 2);                                                 // Fixed Huffman codes.
  constexpr std::uint32_t kLiteralZero = 0x30, kLength258 = 0xC5;  // 8-bit codes.
  bits.Code(kLiteralZero, 8);
  std::uint64_t left = zeros - 1;
  for (; left >= 258; left -= 258) {
    bits.Code(kLength258, 8);
    bits.Code(0, 5);  // Distance 1.
  }
  for (; left > 0; --left) bits.Code(kLiteralZero, 8);
  bits.Code(0, 7);  // End of block.
  Bytes out = {0x78, 0x01};
  const Bytes body = bits.Finish();
  out.insert(out.end(), body.begin(), body.end());
  Network::AppendBigEndian32(out, static_cast<std::uint32_t>((zeros % 65521) << 16 | 1));
  return out;
}

std::size_t Channels(std::uint8_t colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// The filtered scanlines (filter 0 everywhere) of the seven Adam7 passes.
Bytes Adam7Scanlines(const TestPng& png) {
  struct Pass {
    std::uint32_t x, y, dx, dy;
  };
  static constexpr Pass kPasses[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const std::size_t pixelBytes = Channels(png.colorType) * png.depth / 8;
  Bytes out;
  for (const Pass& pass : kPasses) {
    if (pass.x >= png.width) continue;
    for (std::uint32_t y = pass.y; y < png.height; y += pass.dy) {
      out.push_back(0);
      for (std::uint32_t x = pass.x; x < png.width; x += pass.dx) {
        const auto from = png.rows[y].begin() + static_cast<std::ptrdiff_t>(x * pixelBytes);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(pixelBytes));
      }
    }
  }
  return out;
}

}  // namespace

Bytes BuildDib(const TestDib& dib) {
  Bytes out;
  AppendLe32(out, dib.headerSize);
  AppendLe32(out, static_cast<std::uint32_t>(dib.width));
  AppendLe32(out, static_cast<std::uint32_t>(dib.height));
  AppendLe16(out, 1);
  AppendLe16(out, dib.bits);
  AppendLe32(out, dib.compression);
  AppendLe32(out, 0);  // Image size: may be 0.
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  AppendLe32(out, dib.colorsUsed);
  AppendLe32(out, 0);
  out.resize(dib.headerSize, 0);
  if (dib.headerSize == 40) {
    if (dib.compression == 3) {
      for (std::size_t i = 0; i < 3; ++i) AppendLe32(out, i < dib.masks.size() ? dib.masks[i] : 0);
    }
  } else {
    for (std::size_t i = 0; i < dib.masks.size() && i < 4; ++i)
      PutLe32(out, 40 + 4 * i, dib.masks[i]);
  }
  for (const std::uint32_t rgb : dib.palette) AppendLe32(out, rgb);
  const std::size_t stride = (static_cast<std::size_t>(dib.bits) * dib.width + 31) / 32 * 4;
  for (const Bytes& row : dib.rows) {
    Bytes padded = row;
    padded.resize(stride, 0);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  return out;
}

Bytes BuildBmpFile(const TestDib& dib) {
  const Bytes block = BuildDib(dib);
  Bytes out = {'B', 'M'};
  AppendLe32(out, static_cast<std::uint32_t>(14 + block.size()));
  AppendLe32(out, 0);
  AppendLe32(out, static_cast<std::uint32_t>(14 + DibPixelOffset(dib)));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes BuildPng(const TestPng& png) {
  Bytes scanlines;
  if (png.interlaced) {
    scanlines = Adam7Scanlines(png);
  } else {
    for (const Bytes& row : png.rows) {
      scanlines.push_back(0);
      scanlines.insert(scanlines.end(), row.begin(), row.end());
    }
  }
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  Network::AppendBigEndian32(header, png.width);
  Network::AppendBigEndian32(header, png.height);
  header.insert(header.end(), {png.depth, png.colorType, 0, 0,
                               png.interlaced ? std::uint8_t{1} : std::uint8_t{0}});
  AppendChunk(out, "IHDR", header);
  if (!png.palette.empty()) AppendChunk(out, "PLTE", png.palette);
  if (!png.transparency.empty()) AppendChunk(out, "tRNS", png.transparency);
  AppendChunk(out, "IDAT", StoredZlib(scanlines));
  AppendChunk(out, "IEND", {});
  return out;
}

Bytes BuildZeroPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                   std::uint8_t colorType) {
  const std::uint64_t rowBytes = (std::uint64_t{width} * Channels(colorType) * depth + 7) / 8;
  // Filter byte 0 on every row.
  return BuildShortPng(width, height, depth, colorType, false, height * (1 + rowBytes));
}

Bytes BuildShortPng(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                    std::uint8_t colorType, bool interlaced, std::uint64_t zeros) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  Network::AppendBigEndian32(header, width);
  Network::AppendBigEndian32(header, height);
  header.insert(header.end(),
                {depth, colorType, 0, 0, interlaced ? std::uint8_t{1} : std::uint8_t{0}});
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "IDAT", ZeroZlib(zeros));
  AppendChunk(out, "IEND", {});
  return out;
}

Bytes BuildNoisePng(std::uint32_t width, std::uint32_t height, std::uint64_t seed) {
  const std::size_t rowBytes = 1 + std::size_t{width} * 4;  // Filter byte 0, then the pixels.
  Bytes scanlines(rowBytes * height);
  std::uint64_t state = seed != 0 ? seed : 1;  // Xorshift never leaves 0.
  for (std::size_t row = 0; row < height; ++row) {
    for (std::size_t at = row * rowBytes + 1; at < (row + 1) * rowBytes; ++at) {
      if ((at - row * rowBytes - 1) % 8 == 0) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
      }
      scanlines[at] = static_cast<std::uint8_t>(state >> (8 * ((at - row * rowBytes - 1) % 8)));
    }
  }
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  Network::AppendBigEndian32(header, width);
  Network::AppendBigEndian32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced.
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "IDAT", StoredZlib(scanlines));
  AppendChunk(out, "IEND", {});
  return out;
}

Bytes BuildGif(int frames) {
  Bytes out = {
      'G',  'I', 'F', '8',  '9',  'a',  1, 0, 1, 0,
      0x80, 0,   0,   0xFF, 0xFF, 0xFF, 0, 0, 0};  // Screen 1 x 1, two colours: white, black.
  for (int i = 0; i < frames; ++i) {
    // Image descriptor (1 x 1 at 0, 0), then LZW codes clear, index 0, end.
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
  }
  out.push_back(0x3B);
  return out;
}

Components::BgraImage ImageOf(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& argb) {
  Components::BgraImage image{width, height, {}};
  for (const std::uint32_t pixel : argb) {
    image.pixels.insert(
        image.pixels.end(),
        {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
         static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)});
  }
  return image;
}

}  // namespace Quillbay::Testing
