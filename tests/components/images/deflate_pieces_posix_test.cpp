// Pieces compressed on their own, joined after the header with the combined checksum, must be
// one zlib stream that zlib's own decoder takes whole, wherever the input is cut.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>

#include "components/images/deflate_pieces.h"
#include "network/base/byte_order.h"

namespace Quillbay::Components {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like runs that deflate shrinks, then noise that it cannot.
Bytes MixedInput(std::size_t size) {
  Bytes bytes(size);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = i < size / 2 ? static_cast<std::uint8_t>("pieces of one stream "[i % 21])
                            : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

struct Cut {
  std::size_t end;             // Where the piece's input ends.
  std::optional<int> storeAt;  // Stores from this offset into the piece on (level 0).
};

// The stream of pieces ending at each cut, the last one at the input's end.
std::optional<Bytes> Compress(const Bytes& input, const std::vector<Cut>& cuts, int level) {
  const std::array<std::uint8_t, 2> header = ZlibHeader(level);
  Bytes stream(header.begin(), header.end());
  std::uint32_t adler = 1;
  std::size_t at = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    DeflatePiece piece(level, i % 2 == 0 ? cuts[i].end - at : 0);  // With and without a size.
    const std::size_t split =
        at + std::min<std::size_t>(cuts[i].storeAt.value_or(0), cuts[i].end - at);
    if (!piece.Add(input.data() + at, split - at)) return std::nullopt;
    if (cuts[i].storeAt && !piece.SetLevel(0)) return std::nullopt;
    if (!piece.Add(input.data() + split, cuts[i].end - split)) return std::nullopt;
    if (!piece.Finish(i + 1 == cuts.size())) return std::nullopt;
    EXPECT_EQ(piece.InputBytes(), cuts[i].end - at);
    stream.insert(stream.end(), piece.Data(), piece.Data() + piece.Size());
    adler = CombineAdler32(adler, piece.Adler32(), piece.InputBytes());
    at = cuts[i].end;
  }
  Network::AppendBigEndian32(stream, adler);
  return stream;
}

std::optional<Bytes> Inflate(const Bytes& stream, std::size_t size) {
  Bytes out(size + 1);  // One more: a longer stream would show.
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

TEST(DeflatePiecesTest, PiecesCutAnywhereJoinIntoOneStreamThatInflatesToTheInput) {
  const Bytes input = MixedInput(300000);
  const std::size_t n = input.size();
  struct Case {
    const char* name;
    std::vector<Cut> cuts;
    int level;
    bool shrinks;  // The text half is compressed, not stored.
  };
  const Case cases[] = {
      {"one piece", {{n, {}}}, 1, true},
      {"an empty first piece", {{0, {}}, {n, {}}}, 1, true},
      {"a one-byte first piece", {{1, {}}, {n, {}}}, 1, true},
      {"an empty last piece", {{n / 3, {}}, {n, {}}, {n, {}}}, 6, true},
      {"odd sizes across the text and the noise",
       {{7, {}}, {65537, {}}, {149999, {}}, {150001, {}}, {n - 1, {}}, {n, {}}},
       1,
       true},
      {"stored halfway through a piece and in a later one",
       {{100000, 60000}, {n - 5, 0}, {n, {}}},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> stream = Compress(input, c.cuts, c.level);
    ASSERT_TRUE(stream);
    EXPECT_EQ(Inflate(*stream, n), input);
    EXPECT_EQ(stream->size() < n * 3 / 4, c.shrinks) << stream->size() << " bytes";
  }
}

TEST(DeflatePiecesTest, TheHeaderMatchesTheLevelAndPassesItsCheck) {
  for (int level : {Z_DEFAULT_COMPRESSION, 0, 1, 2, 5, 6, 7, 9}) {
    SCOPED_TRACE(level);
    const std::array<std::uint8_t, 2> header = ZlibHeader(level);
    EXPECT_EQ(header[0], 0x78);
    EXPECT_EQ((header[0] * 256 + header[1]) % 31, 0);
    EXPECT_EQ(header[1] & 0x20, 0) << "no preset dictionary";
  }
}

TEST(DeflatePiecesTest, APieceFailsOnceTheOutputOfAllPiecesPassesTheirBudget) {
  const Bytes noise = [] {
    Bytes bytes(200000);
    std::mt19937 random(3);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  }();
  std::atomic<std::int64_t> budget{150000};
  DeflatePiece first(1, 0, &budget);
  EXPECT_TRUE(first.Add(noise.data(), 100000));
  DeflatePiece second(1, 0, &budget);
  // Together the two pieces need more room than the budget leaves.
  const bool added = second.Add(noise.data() + 100000, 100000) && second.Finish(true);
  EXPECT_FALSE(added);
  EXPECT_FALSE(second.Finish(true)) << "a failed piece stays failed";

  // Room set aside for the input stored is not output: a piece that shrinks its input stays
  // within a budget far below that room.
  std::atomic<std::int64_t> small{64 * 1024};
  const Bytes zeros(1 << 20, 0);
  DeflatePiece flat(1, zeros.size(), &small);
  ASSERT_TRUE(flat.Add(zeros.data(), zeros.size()));
  ASSERT_TRUE(flat.Finish(true));
  EXPECT_LT(flat.Size(), 64u * 1024);

  std::atomic<std::int64_t> enough{1 << 20};
  DeflatePiece whole(1, noise.size(), &enough);
  ASSERT_TRUE(whole.Add(noise.data(), noise.size()));
  ASSERT_TRUE(whole.Finish(true));
  EXPECT_GE(noise.size() + 1000, whole.Size()) << "noise is stored, not grown";
}

}  // namespace
}  // namespace Quillbay::Components
