#include "components/files/protocol/file_transfer_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace Quillbay::Components::Files {
namespace {

TEST(FileTransferIdTest, DrawsAgainWhileEveryByteIsZero) {
  int calls = 0;
  const RandomSource source = [&calls](std::uint8_t* data, std::size_t size) {
    std::memset(data, 0, size);
    if (++calls == 3) data[size - 1] = 0x5A;
    return true;
  };
  const FileTransferId id = DrawNonZeroRandom<16>(source);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(id[15], 0x5A);
  EXPECT_FALSE(IsZeroId(id));
}

TEST(FileTransferIdTest, FailingGeneratorThrowsSecureRandomUnavailable) {
  const RandomSource failing = [](std::uint8_t*, std::size_t) { return false; };
  try {
    DrawNonZeroRandom<32>(failing);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "secure random unavailable");
  }
}

TEST(FileTransferIdTest, SystemGeneratorGivesDistinctNonZeroValues) {
  const FileTransferId first = NewTransferId();
  const FileTransferId second = NewTransferId();
  EXPECT_FALSE(IsZeroId(first));
  EXPECT_NE(first, second);
  const FileTransferToken token = NewTransferToken();
  EXPECT_TRUE(IsNonZeroToken(token));
  EXPECT_NE(token, NewTransferToken());
}

TEST(FileTransferIdTest, ZeroTestsLookAtEveryByte) {
  FileTransferId id{};
  FileTransferToken token{};
  EXPECT_TRUE(IsZeroId(id));
  EXPECT_FALSE(IsNonZeroToken(token));
  id.back() = 1;
  token.back() = 1;
  EXPECT_FALSE(IsZeroId(id));
  EXPECT_TRUE(IsNonZeroToken(token));
}

TEST(FileTransferIdTest, HexIsLowercaseHighNibbleFirstInArrayOrder) {
  const FileTransferId id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xF0, 0x0F, 0x10, 0xA5, 0x5A, 0x00, 0xFF, 0x9E};
  EXPECT_EQ(FileTransferIdToHex(id), "0123456789abcdeff00f10a55a00ff9e");
}

}  // namespace
}  // namespace Quillbay::Components::Files
