// Host build: libpng stands in for Windows Imaging Component's decoder, png_encoder.h for its
// encoder. It decodes PNG only; every other container is refused as undecodable bytes are.
// Every colour type and depth becomes 8-bit BGRA with straight alpha and no gamma applied, 16-bit
// samples keeping their high byte: what WIC gives for the same files (one table of files runs
// against both).
//
// libpng reports errors by longjmp. Each setjmp sits in a function whose locals are all
// trivially destructible, and every buffer that libpng writes into is owned by its caller, so
// a jump never skips a destructor.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "components/images/growing_pixels.h"
#include "components/images/image_codec.h"
#include "components/images/png_data_bound.h"
#include "components/images/png_encoder.h"

namespace Quillbay::Components {
namespace {

constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;

[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

struct ReadCursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (length > cursor->size - cursor->at) png_error(png, "truncated");
  std::memcpy(out, cursor->data + cursor->at, length);
  cursor->at += length;
}

// Reads the header and sets the transforms that turn every colour type and depth into BGRA.
bool ReadHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height,
                int& passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // libpng reserves its row buffers for the width in png_read_update_info: a size beyond the
  // bounds is refused before it does.
  if (!IsAllowedImageSize(width, height)) return false;
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // Only where there is no alpha yet.
  png_set_bgr(png);
  passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == png_size_t{width} * 4;
}

// A straight image is decoded row by row into a buffer that grows with the rows, so data that
// ends early stops the decoding, and the reserving, at the rows it held.
bool ReadRows(png_structp png, GrowingPixels& pixels, png_uint_32 height) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 row = 0; row < height; ++row) {
    std::uint8_t* const into = pixels.AppendRows(1);
    if (into == nullptr) return false;
    png_read_row(png, into, nullptr);
  }
  return true;
}

// An interlaced image fills every row in each of its seven passes, and its first pass alone
// touches rows all the way down. It is decoded once into one scratch row first, which proves
// the data whole at the cost of a row; only then are its pixels reserved.
bool DecodesWhole(png_structp png, std::uint8_t* scratchRow, png_uint_32 height, int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 row = 0; row < height; ++row) png_read_row(png, scratchRow, nullptr);
  }
  return true;
}

// Interlaced images are read pass by pass into the same rows, so no table of row pointers (up
// to 512 MiB for a one-pixel-wide image) is needed.
bool ReadPasses(png_structp png, std::uint8_t* pixels, png_uint_32 width, png_uint_32 height,
                int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  const std::size_t stride = std::size_t{width} * 4;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 row = 0; row < height; ++row) {
      png_read_row(png, pixels + stride * row, nullptr);
    }
  }
  return true;
}

class ReadStructs {
 public:
  ReadStructs() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
  ReadStructs(const ReadStructs&) = delete;
  ReadStructs& operator=(const ReadStructs&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

// A read of the header: the structs, the cursor over the data and what the header says.
class PngReading {
 public:
  explicit PngReading(const std::vector<std::uint8_t>& data) : cursor{data.data(), data.size(), 0} {
    if (structs.info == nullptr) return;
    png_set_read_fn(structs.png, &cursor, ReadFromMemory);
    // libpng's own default refuses sides above 1,000,000; the bounds of BgraImage hold instead.
    png_set_user_limits(structs.png, kLargestSide, kLargestSide);
    ready = ReadHeader(structs.png, structs.info, width, height, passes) &&
            IsAllowedImageSize(width, height);
  }

  ReadStructs structs;
  ReadCursor cursor;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  bool ready = false;
};

std::optional<BgraImage> DecodeInterlaced(const std::vector<std::uint8_t>& data) {
  {
    PngReading proof(data);
    if (!proof.ready) return std::nullopt;
    std::vector<std::uint8_t> scratchRow(std::size_t{proof.width} * 4);
    if (!DecodesWhole(proof.structs.png, scratchRow.data(), proof.height, proof.passes)) {
      return std::nullopt;
    }
  }
  PngReading reading(data);
  if (!reading.ready) return std::nullopt;
  BgraImage image{reading.width, reading.height, {}};
  image.pixels.resize(std::size_t{reading.width} * reading.height * 4);
  if (!ReadPasses(reading.structs.png, image.pixels.data(), reading.width, reading.height,
                  reading.passes)) {
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<BgraImage> DecodeImage(const std::vector<std::uint8_t>& data, ImageContainers) {
  constexpr std::size_t kSignatureBytes = 8;
  if (data.size() < kSignatureBytes || data.size() > kMaxEncodedImageBytes ||
      png_sig_cmp(data.data(), 0, kSignatureBytes) != 0 || !PngDataCanHoldImage(data)) {
    return std::nullopt;
  }
  try {
    PngReading reading(data);
    if (!reading.ready) return std::nullopt;
    if (reading.passes > 1) return DecodeInterlaced(data);
    GrowingPixels pixels(reading.width, reading.height, data.size());
    if (!ReadRows(reading.structs.png, pixels, reading.height)) return std::nullopt;
    return pixels.TakeImage();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> EncodePng(const BgraImage& image) {
  if (!IsValidBgraImage(image)) return std::nullopt;
  return EncodePngInBands(image, PngEncodingBands(image));
}

}  // namespace Quillbay::Components
