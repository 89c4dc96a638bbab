// Each band filters its own rows (the row above a band's first row is read from the image,
// so filtering needs nothing from another band) and compresses them into one piece of the zlib
// stream; each piece becomes one IDAT chunk, its CRC taken on the band's thread too.
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "components/images/deflate_pieces.h"
#include "components/images/png_encoder.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

// zlib's fastest level: on filtered screen images it stays within a few per cent of the
// default level's size at a fraction of its time.
constexpr int kLevel = 1;
// A run that this level shrinks by less than a sixteenth is noise to deflate (a photograph's
// grain, random pixels): the next runs are stored, which costs a copy instead of a futile
// search for matches, and then the level is tried again.
constexpr std::size_t kStoredRuns = 8;
// What deflate may hold back of a run when it returns: a block of up to 16 Ki symbols and its
// look-ahead. A run's output is judged against the run less this.
constexpr std::size_t kHeldBackBytes = 16 * 1024 + 262;
constexpr unsigned kMostBands = 8;
constexpr std::size_t kLeastBandBytes = 1 << 20;
// Filtered rows are handed to deflate in runs of about this many bytes.
constexpr std::size_t kRunBytes = 256 * 1024;
constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kChunkFramingBytes = 12;  // Length, type and CRC.

enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

// Rows in RGBA with four zero bytes before the first pixel, so that the left neighbour of
// every byte can be read without a test.
class RgbaRow {
 public:
  explicit RgbaRow(std::size_t stride) : bytes(stride + 4, 0) {}
  std::uint8_t* Pixels() { return bytes.data() + 4; }

  void Fill(const std::uint8_t* bgra, std::size_t stride) {
    std::uint8_t* out = Pixels();
    for (std::size_t i = 0; i < stride; i += 4) {
      out[i] = bgra[i + 2];
      out[i + 1] = bgra[i + 1];
      out[i + 2] = bgra[i];
      out[i + 3] = bgra[i + 3];
    }
  }

 private:
  std::vector<std::uint8_t> bytes;
};

std::uint64_t SumOfMagnitudes(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    sum +=
        static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(bytes[i]))));
  }
  return sum;
}

// Filters one row every way into `candidates` (kFilters rows of `stride` bytes) and returns
// the filter whose bytes, read as signed, sum smallest: the usual choice for true colour.
Filter FilterRow(const std::uint8_t* cur, const std::uint8_t* up, std::size_t stride,
                 std::uint8_t* const* candidates) {
  std::uint8_t* const sub = candidates[kSub];
  std::uint8_t* const vertical = candidates[kUp];
  std::uint8_t* const average = candidates[kAverage];
  std::uint8_t* const paeth = candidates[kPaeth];
  for (std::size_t i = 0; i < stride; ++i) {
    const int a = cur[static_cast<std::ptrdiff_t>(i) - 4];
    const int b = up[i];
    const int c = up[static_cast<std::ptrdiff_t>(i) - 4];
    sub[i] = static_cast<std::uint8_t>(cur[i] - a);
    vertical[i] = static_cast<std::uint8_t>(cur[i] - b);
    average[i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    paeth[i] = static_cast<std::uint8_t>(cur[i] - predictor);
  }
  Filter best = kNone;
  std::uint64_t bestSum = SumOfMagnitudes(cur, stride);
  for (Filter filter : {kSub, kUp, kAverage, kPaeth}) {
    const std::uint64_t sum = SumOfMagnitudes(candidates[filter], stride);
    if (sum < bestSum) {
      best = filter;
      bestSum = sum;
    }
  }
  return best;
}

struct Band {
  std::uint32_t firstRow = 0;
  std::uint32_t rows = 0;
  bool first = false;
  bool last = false;
  bool ok = false;
  // Its piece of the zlib stream: after the stream's header in the first band, and before the
  // checksum in the last, the data of one IDAT chunk.
  std::unique_ptr<DeflatePiece> piece;
  std::uint32_t crc = 0;  // Over "IDAT", the first band's header and the piece.
};

void EncodeBand(const BgraImage& image, Band& band, std::atomic<std::int64_t>& budget) {
  try {
    const std::size_t stride = std::size_t{image.width} * 4;
    RgbaRow rows[2] = {RgbaRow(stride), RgbaRow(stride)};
    std::vector<std::uint8_t> candidateBytes(stride * kFilters);
    std::uint8_t* candidates[kFilters];
    for (int filter = 0; filter < kFilters; ++filter) {
      candidates[filter] = candidateBytes.data() + stride * filter;
    }
    const std::size_t runRows = std::max<std::size_t>(1, kRunBytes / (stride + 1));
    std::vector<std::uint8_t> run;
    run.reserve(runRows * (stride + 1));

    band.piece = std::make_unique<DeflatePiece>(kLevel, band.rows * (stride + 1), &budget);
    DeflatePiece& piece = *band.piece;
    int current = 0;
    std::size_t storedRunsLeft = 0;
    if (band.firstRow > 0) rows[1].Fill(&image.pixels[stride * (band.firstRow - 1)], stride);
    for (std::uint32_t row = 0; row < band.rows; ++row) {
      const std::uint32_t y = band.firstRow + row;
      rows[current].Fill(&image.pixels[stride * y], stride);
      const Filter filter =
          FilterRow(rows[current].Pixels(), rows[1 - current].Pixels(), stride, candidates);
      run.push_back(filter);
      const std::uint8_t* chosen = filter == kNone ? rows[current].Pixels() : candidates[filter];
      run.insert(run.end(), chosen, chosen + stride);
      if (run.size() >= runRows * (stride + 1) || row + 1 == band.rows) {
        const std::size_t before = piece.Size();
        if (!piece.Add(run.data(), run.size())) return;
        if (storedRunsLeft == 0) {
          const std::size_t judged = run.size() - std::min(run.size(), kHeldBackBytes);
          if ((piece.Size() - before) * 16 >= judged * 15) {
            if (!piece.SetLevel(0)) return;
            storedRunsLeft = kStoredRuns;
          }
        } else if (--storedRunsLeft == 0 && !piece.SetLevel(kLevel)) {
          return;
        }
        run.clear();
      }
      current = 1 - current;
    }
    if (!piece.Finish(band.last)) return;
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    if (band.first) crc = crc32_z(crc, ZlibHeader(kLevel).data(), 2);
    band.crc = static_cast<std::uint32_t>(crc32_z(crc, piece.Data(), piece.Size()));
    band.ok = true;
  } catch (const std::bad_alloc&) {
  }
}

void AppendChunkHead(std::vector<std::uint8_t>& out, std::size_t length, const char* type) {
  Network::AppendBigEndian32(out, static_cast<std::uint32_t>(length));
  out.insert(out.end(), type, type + 4);
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
  AppendChunkHead(out, data.size(), type);
  out.insert(out.end(), data.begin(), data.end());
  const std::size_t typeAt = out.size() - data.size() - 4;
  Network::AppendBigEndian32(
      out, static_cast<std::uint32_t>(crc32_z(0, out.data() + typeAt, data.size() + 4)));
}

// The processors this process may run on (a machine's count ignores an affinity mask).
unsigned UsableThreads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned PngEncodingBands(const BgraImage& image) {
  const std::size_t bytes = std::size_t{image.width} * image.height * 4;
  const unsigned threads = UsableThreads();
  const std::size_t bySize = std::max<std::size_t>(1, bytes / kLeastBandBytes);
  return static_cast<unsigned>(std::min<std::size_t>({kMostBands, threads, bySize}));
}

std::optional<std::vector<std::uint8_t>> EncodePngInBands(const BgraImage& image,
                                                          unsigned bandCount) {
  if (!IsValidBgraImage(image) || bandCount == 0) return std::nullopt;
  try {
    bandCount = std::min(bandCount, image.height);
    std::vector<Band> bands(bandCount);
    for (unsigned i = 0; i < bandCount; ++i) {
      bands[i].firstRow = static_cast<std::uint32_t>(std::uint64_t{image.height} * i / bandCount);
      const std::uint32_t end =
          static_cast<std::uint32_t>(std::uint64_t{image.height} * (i + 1) / bandCount);
      bands[i].rows = end - bands[i].firstRow;
      bands[i].first = i == 0;
      bands[i].last = i + 1 == bandCount;
    }
    std::atomic<std::int64_t> budget{static_cast<std::int64_t>(kMaxEncodedImageBytes)};
    std::vector<std::thread> threads;
    std::vector<Band*> inlineBands;
    threads.reserve(bandCount);
    inlineBands.reserve(bandCount);
    for (unsigned i = 1; i < bandCount; ++i) {
      try {
        threads.emplace_back(EncodeBand, std::cref(image), std::ref(bands[i]), std::ref(budget));
      } catch (...) {
        inlineBands.push_back(&bands[i]);  // No thread to spare: this one does it.
      }
    }
    EncodeBand(image, bands[0], budget);
    for (Band* band : inlineBands) EncodeBand(image, *band, budget);
    for (std::thread& thread : threads) thread.join();

    std::size_t total = sizeof kSignature + kChunkFramingBytes * 2 + 13 + 2 + 4;  // And the IDATs.
    std::uint32_t adler = 1;
    for (const Band& band : bands) {
      if (!band.ok) return std::nullopt;
      total += kChunkFramingBytes + band.piece->Size();
      adler = CombineAdler32(adler, band.piece->Adler32(), band.piece->InputBytes());
    }
    if (total > kMaxEncodedImageBytes) return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> fields;
    Network::AppendBigEndian32(fields, image.width);
    Network::AppendBigEndian32(fields, image.height);
    // Depth 8, truecolour with alpha, deflate, adaptive filters, not interlaced.
    fields.insert(fields.end(), {8, 6, 0, 0, 0});
    AppendChunk(out, "IHDR", fields);
    for (const Band& band : bands) {
      std::uint8_t checksum[4];
      const std::array<std::uint8_t, 2> header = ZlibHeader(kLevel);
      const std::size_t extra =
          (band.first ? header.size() : 0) + (band.last ? sizeof checksum : 0);
      AppendChunkHead(out, band.piece->Size() + extra, "IDAT");
      if (band.first) out.insert(out.end(), header.begin(), header.end());
      out.insert(out.end(), band.piece->Data(), band.piece->Data() + band.piece->Size());
      std::uint32_t crc = band.crc;
      if (band.last) {
        Network::WriteBigEndian32(checksum, adler);
        out.insert(out.end(), checksum, checksum + sizeof checksum);
        crc = static_cast<std::uint32_t>(crc32_z(crc, checksum, sizeof checksum));
      }
      Network::AppendBigEndian32(out, crc);
    }
    AppendChunk(out, "IEND", {});
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace Quillbay::Components
