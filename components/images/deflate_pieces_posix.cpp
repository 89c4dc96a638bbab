// zlib's deflate, one stream per piece: raw deflate (no header or checksum of its own), with
// the checksum kept beside it for the caller to combine.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "components/images/deflate_pieces.h"

namespace Quillbay::Components {
namespace {

constexpr int kWindowBits = 15;  // 32 KiB, as the header says.
constexpr int kMemoryLevel = 8;  // zlib's default.
constexpr std::size_t kMinOutputRoom = 64 * 1024;
// zlib counts in 32 bits: input is handed over in steps of at most this.
constexpr std::size_t kLargestStep = 1u << 30;

}  // namespace

struct DeflatePiece::Stream {
  z_stream z{};
};

DeflatePiece::DeflatePiece(int level, std::size_t expectedInputBytes,
                           std::atomic<std::int64_t>* outputBudget)
    : stream(new (std::nothrow) Stream), outputBudget(outputBudget) {
  if (stream == nullptr) return;
  if (deflateInit2(&stream->z, level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    delete stream;
    stream = nullptr;
    return;
  }
  // Stored, the input costs 5 bytes per block of at least 16 KiB, and a flush a few more.
  const std::size_t stored = expectedInputBytes + (expectedInputBytes / 16384 + 1) * 5 + 64;
  if (expectedInputBytes > 0 && !GrowOutput(stored)) Release();
}

DeflatePiece::~DeflatePiece() {
  if (stream != nullptr) Release();
}

// Room for at least `room` more bytes after those written. Room is not charged to the budget:
// pages that deflate never writes are never touched.
bool DeflatePiece::GrowOutput(std::size_t room) {
  room = std::max({room, kMinOutputRoom, written / 2});
  std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[written + room]);
  if (larger == nullptr) return false;
  if (written > 0) std::memcpy(larger.get(), output.get(), written);
  output = std::move(larger);
  capacity = written + room;
  return true;
}

bool DeflatePiece::Charge(std::size_t produced) {
  written += produced;
  const auto bytes = static_cast<std::int64_t>(produced);
  return outputBudget == nullptr || outputBudget->fetch_sub(bytes) >= bytes;
}

bool DeflatePiece::Deflate(int flush) {
  z_stream& z = stream->z;
  for (;;) {
    if (capacity == written && !GrowOutput(0)) return false;
    const std::size_t room = std::min(capacity - written, kLargestStep);
    z.next_out = output.get() + written;
    z.avail_out = static_cast<uInt>(room);
    const int result = deflate(&z, flush);
    if (!Charge(room - z.avail_out)) return false;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    // Room left means deflate wrote all it had: done once the input is taken too. A finish
    // only ends at the stream's end.
    if (z.avail_out != 0) {
      if (flush == Z_FINISH) return false;
      if (z.avail_in == 0) break;
    }
  }
  return true;
}

void DeflatePiece::Release() {
  deflateEnd(&stream->z);
  delete stream;
  stream = nullptr;
}

bool DeflatePiece::SetLevel(int level) {
  if (stream == nullptr) return false;
  z_stream& z = stream->z;
  // zlib first compresses what it holds at the old level; it asks for room until it has.
  for (;;) {
    if (capacity == written && !GrowOutput(0)) break;
    const std::size_t room = std::min(capacity - written, kLargestStep);
    z.next_out = output.get() + written;
    z.avail_out = static_cast<uInt>(room);
    const int result = deflateParams(&z, level, Z_DEFAULT_STRATEGY);
    if (!Charge(room - z.avail_out)) break;
    if (result == Z_OK) return true;
    if (result != Z_BUF_ERROR || z.avail_out != 0) break;
  }
  Release();
  return false;
}

bool DeflatePiece::Add(const std::uint8_t* data, std::size_t size) {
  while (stream != nullptr && size > 0) {
    const std::size_t step = std::min(size, kLargestStep);
    stream->z.next_in = const_cast<Bytef*>(data);  // zlib only reads its input.
    stream->z.avail_in = static_cast<uInt>(step);
    adler = static_cast<std::uint32_t>(adler32_z(adler, data, step));
    inputBytes += step;
    if (!Deflate(Z_NO_FLUSH)) Release();
    data += step;
    size -= step;
  }
  return stream != nullptr;
}

bool DeflatePiece::Finish(bool last) {
  if (stream == nullptr) return false;
  stream->z.avail_in = 0;
  const bool finished = Deflate(last ? Z_FINISH : Z_SYNC_FLUSH);
  Release();  // Done with the stream either way.
  return finished;
}

std::array<std::uint8_t, 2> ZlibHeader(int level) {
  // The level field only informs a recompressor: 0 fastest, 1 fast, 2 default, 3 slowest.
  const int hint = level == Z_DEFAULT_COMPRESSION ? 2
                   : level <= 1                   ? 0
                   : level <= 5                   ? 1
                   : level == 6                   ? 2
                                                  : 3;
  const unsigned method = 0x78;  // Deflate with a 32 KiB window.
  unsigned flags = static_cast<unsigned>(hint) << 6;
  flags += 31 - (method * 256 + flags) % 31;
  return {static_cast<std::uint8_t>(method), static_cast<std::uint8_t>(flags)};
}

std::uint32_t CombineAdler32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
  // zlib's own combine takes the length as a signed offset; a piece never comes near its limit.
  return static_cast<std::uint32_t>(
      adler32_combine64(first, second, static_cast<z_off64_t>(secondBytes)));
}

}  // namespace Quillbay::Components
