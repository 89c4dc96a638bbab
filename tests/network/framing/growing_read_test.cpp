#include "network/framing/growing_read.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Quillbay::Network {
namespace {

// The bytes a reader delivers: position i holds i mod 251.
bool FillFrom(std::size_t& position, std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((position + i) % 251);
  position += size;
  return true;
}

TEST(GrowingReadTest, FillsExactlyTheDeclaredSize) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kFirstGrowingReadBytes - 1, kFirstGrowingReadBytes,
        kFirstGrowingReadBytes + 1, std::size_t{1'000'003}}) {
    SCOPED_TRACE(size);
    std::size_t position = 0;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(ReadGrowing(size, out, [&](std::uint8_t* data, std::size_t count) {
      return FillFrom(position, data, count);
    }));
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(position, size);
    for (std::size_t i = 0; i < size; ++i) {
      if (out[i] != i % 251) FAIL() << "byte " << i;
    }
    EXPECT_EQ(out.capacity(), size) << "no room beyond the frame";
  }
}

// A peer that declares 128 MiB and then sends 300 KiB costs memory for what it sent only.
TEST(GrowingReadTest, RoomFollowsTheBytesThatArrivedNotTheDeclaration) {
  constexpr std::size_t kDeclared = std::size_t{128} << 20;
  constexpr std::size_t kSent = 300 * 1024;
  std::size_t position = 0;
  std::size_t largestRoom = 0;
  std::vector<std::uint8_t> out;
  const bool read = ReadGrowing(kDeclared, out, [&](std::uint8_t* data, std::size_t count) {
    largestRoom = std::max(largestRoom, out.capacity());
    EXPECT_LE(out.capacity(), 2 * position + kFirstGrowingReadBytes);
    if (position + count > kSent) return false;  // The peer stops here.
    return FillFrom(position, data, count);
  });
  EXPECT_FALSE(read);
  EXPECT_LE(largestRoom, 2 * kSent + kFirstGrowingReadBytes);
}

// A peer that has delivered a run as large before gets its room at once: the buffer is never
// moved while the bytes arrive. Beyond what it has shown, room still follows the bytes.
TEST(GrowingReadTest, RoomForWhatThePeerDeliveredBeforeIsMadeAtOnce) {
  struct Case {
    std::size_t declared;
    std::size_t proven;
    std::size_t sent;  // Where the peer stops; the declared size when it does not.
    const char* why;
  };
  const Case cases[] = {
      {3 * kGrowingReadStepBytes + 5, 3 * kGrowingReadStepBytes + 5, 3 * kGrowingReadStepBytes + 5,
       "as large as before"},
      {1 << 20, 8 << 20, 1 << 20, "smaller than before"},
      {std::size_t{128} << 20, 1 << 20, 3 << 20, "larger than before, and the peer stops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::size_t position = 0;
    std::size_t largestRoom = 0;
    int moves = 0;
    std::vector<std::uint8_t> out;
    const std::uint8_t* first = nullptr;
    const bool read = ReadGrowing(
        c.declared, out,
        [&](std::uint8_t* data, std::size_t count) {
          if (first == nullptr) first = out.data();
          moves += out.data() != first ? 1 : 0;
          first = out.data();
          largestRoom = std::max(largestRoom, out.capacity());
          EXPECT_LE(count, kGrowingReadStepBytes) << "filled a piece at a time";
          if (position + count > c.sent) return false;
          return FillFrom(position, data, count);
        },
        c.proven);
    EXPECT_EQ(read, c.sent == c.declared);
    if (c.proven >= c.declared) {
      EXPECT_EQ(moves, 0) << "no reallocation";
      EXPECT_EQ(out.capacity(), c.declared);
    }
    EXPECT_LE(largestRoom, std::max(c.proven, 2 * c.sent + kFirstGrowingReadBytes));
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != i % 251) FAIL() << "byte " << i;
    }
  }
}

// A recycled buffer comes back holding the last frame's bytes. The next frame is read over them
// where they are, without clearing them first, and nothing of them is left beyond the frame.
TEST(GrowingReadTest, ABufferThatComesWithBytesIsReadOverInPlace) {
  constexpr std::uint8_t kOld = 0xEE;
  constexpr std::size_t kKept = 3 * kGrowingReadStepBytes;
  struct Case {
    std::size_t declared;
    std::size_t sent;
    std::size_t readsIntoKeptBytes;  // Pieces of at most kGrowingReadStepBytes.
    const char* why;
  };
  const Case cases[] = {
      {kKept - 7, kKept - 7, 3, "smaller than the kept bytes"},
      {kKept + kGrowingReadStepBytes + 9, kKept + kGrowingReadStepBytes + 9, 3, "larger"},
      {kKept, kGrowingReadStepBytes, 2, "the peer stops in the second piece"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint8_t> out(kKept, kOld);
    const std::uint8_t* const kept = out.data();
    std::size_t position = 0;
    std::size_t unclearedReads = 0;
    const bool read = ReadGrowing(c.declared, out, [&](std::uint8_t* data, std::size_t count) {
      if (position + count <= kKept && data == kept + position &&
          std::all_of(data, data + count, [](std::uint8_t byte) { return byte == kOld; })) {
        ++unclearedReads;
      }
      if (position + count > c.sent) return false;
      return FillFrom(position, data, count);
    });
    EXPECT_EQ(read, c.sent == c.declared);
    EXPECT_EQ(out.size(), position) << "the bytes read, and none of the old ones";
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != i % 251) FAIL() << "byte " << i;
    }
    EXPECT_EQ(unclearedReads, c.readsIntoKeptBytes)
        << "every read into the kept bytes went where they lie, uncleared";
  }
}

}  // namespace
}  // namespace Quillbay::Network
