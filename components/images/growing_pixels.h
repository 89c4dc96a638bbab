#pragma once
// The pixel buffer of an image being decoded, reserved as its rows arrive rather than all at
// once from what the header claims: a PNG of a few bytes whose header says 8192 x 8192 and
// whose data ends at once costs the rows it held, not 256 MiB. Each growth takes four times
// the room there was, up to the whole image: the buffer is never more than four times the
// rows decoded, the moves copy a third of the image in all, and while it moves, old and new
// together stay within one and a quarter times the image. An image no larger than four times the
// encoded data behind it is reserved whole at its first row: that data already costs a quarter as
// much, and the moves of a growing buffer cost a large image more time than its decoding. One
// decoder, one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/images/bgra_image.h"

namespace Quillbay::Components {

class GrowingPixels {
 public:
  // For an image whose size passed IsAllowedImageSize, decoded from `encodedBytes` bytes;
  // nothing is reserved yet.
  GrowingPixels(std::uint32_t width, std::uint32_t height, std::size_t encodedBytes);

  // Room for the next `rows` rows (at most the rows still missing), appended after those
  // already there: width x 4 bytes a row, zero until written. Null when memory ran out or
  // the image would grow past its height. The pointer holds until the next call.
  std::uint8_t* AppendRows(std::uint32_t rows);

  std::uint32_t RowsAppended() const { return rowsAppended; }
  std::size_t ReservedBytes() const { return pixels.capacity(); }

  // The image, once every row was appended; else an image with no pixels (never valid).
  BgraImage TakeImage();

 private:
  const std::uint32_t width;
  const std::uint32_t height;
  const std::size_t stride;      // width x 4.
  const std::size_t wholeBytes;  // stride x height, at most 256 MiB.
  const bool wholeAtOnce;        // wholeBytes is at most four times the encoded bytes.
  std::uint32_t rowsAppended = 0;
  std::vector<std::uint8_t> pixels;  // rowsAppended x stride bytes.
};

}  // namespace Quillbay::Components
