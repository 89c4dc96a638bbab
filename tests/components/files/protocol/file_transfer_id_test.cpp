#include "components/files/protocol/file_transfer_id.h"

#include <gtest/gtest.h>

namespace Quillbay::Components::Files {
namespace {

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
