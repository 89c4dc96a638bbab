#pragma once
// One zlib stream (RFC 1950) compressed as independent pieces, so that several threads can
// compress one large buffer at once. Each piece is raw deflate blocks that end on a byte
// boundary (a sync flush); the last piece's final block ends the stream. Put in order after
// the stream's two-byte header and followed by the combined Adler-32 of the whole input, the
// pieces are one ordinary zlib stream: a decoder cannot tell. A piece only loses the matches
// that would have reached back into the piece before it. zlib backs it, so host build only.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quillbay::Components {

// Compresses one piece; one thread, one piece. Every call after a failure fails.
class DeflatePiece {
 public:
  // `expectedInputBytes` sizes the first output buffer for that much input stored, so that
  // no level makes it move. `outputBudget`, when given, is shared by the pieces of one
  // stream: every byte written is taken from it, and a piece fails once it goes below zero.
  DeflatePiece(int level, std::size_t expectedInputBytes,
               std::atomic<std::int64_t>* outputBudget = nullptr);
  ~DeflatePiece();
  DeflatePiece(const DeflatePiece&) = delete;
  DeflatePiece& operator=(const DeflatePiece&) = delete;

  // Compresses `size` more bytes of the piece's input; false when zlib fails or memory runs out.
  bool Add(const std::uint8_t* data, std::size_t size);
  // Compresses what follows at another level (0 stores it); what came before keeps its own.
  bool SetLevel(int level);
  // Ends the piece: with `last` the stream's final block, else a sync flush. Once only.
  bool Finish(bool last);

  // The raw deflate bytes written so far (all of the piece after Finish).
  const std::uint8_t* Data() const { return output.get(); }
  std::size_t Size() const { return written; }
  // Adler-32 of the piece's input alone, and its length, for CombineAdler32.
  std::uint32_t Adler32() const { return adler; }
  std::uint64_t InputBytes() const { return inputBytes; }

 private:
  bool Deflate(int flush);
  bool GrowOutput(std::size_t room);
  bool Charge(std::size_t produced);  // Counts bytes written; false once past the budget.
  void Release();                     // Ends the zlib stream: every later call fails.

  struct Stream;
  Stream* stream;  // Owned; null when zlib could not start or after a failure.
  std::atomic<std::int64_t>* const outputBudget;  // Non-owning; may be null.
  // Not a vector: its room is written by deflate only, never zeroed first.
  std::unique_ptr<std::uint8_t[]> output;
  std::size_t capacity = 0;
  std::size_t written = 0;
  std::uint32_t adler = 1;
  std::uint64_t inputBytes = 0;
};

// The two bytes that open a zlib stream with a 32 KiB window, compressed at `level`.
std::array<std::uint8_t, 2> ZlibHeader(int level);

// Adler-32 of A then B from Adler-32 of A, of B and B's length.
std::uint32_t CombineAdler32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

}  // namespace Quillbay::Components
