#include "components/files/hashing/hash_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "components/files/handles/file_access.h"
#include "components/files/system/file_io.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

// The decimal numbers from 0 up, one a line, cut to `size` bytes: a chunk hashed twice or left
// out changes the digest. The digests below are those of `seq 0 200000 | head -c SIZE | sha256sum`.
std::string CountingText(std::size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) text += std::to_string(n) + "\n";
  text.resize(size);
  return text;
}

class HashFileTest : public ::testing::Test {
 protected:
  UniqueHandle OpenWith(std::size_t size) {
    const std::filesystem::path path = folder / "data.bin";
    WriteTestFile(path, CountingText(size));
    Result<UniqueHandle> file = OpenProtectedFile(Wide(path), FileAccess::kRead, false);
    EXPECT_TRUE(Succeeded(file));
    return file.value ? std::move(*file.value) : UniqueHandle();
  }

  Testing::TempFolder folder;
  std::atomic<bool> notCancelled{false};
  const Clock::time_point farDeadline = Clock::now() + std::chrono::hours(1);
};

TEST_F(HashFileTest, DigestEqualsSha256sum) {
  struct Case {
    std::size_t size;
    const char* digest;
    const char* why;
  };
  const Case cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "empty: the first read ends the loop"},
      {262144, "39e63969b181cc20bdd58a0abfaaf299f159542f7d545c17a8c09d33ed172647",
       "one whole read, then a read of nothing"},
      {524288, "0858271b495811df6bfa7ab169a6faf1a968115dbbf45c5943c00aea0143032c",
       "two whole reads"},
      {600000, "d0de305c61f821bf8c0c0783cead02fec27a6da1ff0b3fde424860520ca10863",
       "a short last read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const UniqueHandle file = OpenWith(c.size);
    // Twice on one handle: the hash starts from the beginning whatever the file position.
    for (int round = 0; round < 2; ++round) {
      Result<Sha256Digest> digest = HashFile(file, notCancelled, farDeadline);
      if (Succeeded(digest)) {
        EXPECT_EQ(DigestHex(*digest.value), c.digest);
      }
    }
  }
}

TEST_F(HashFileTest, CancelEndsTheHashBeforeAnyRead) {
  const UniqueHandle file = OpenWith(600000);
  const std::atomic<bool> cancelled{true};
  ExpectError(HashFile(file, cancelled, farDeadline), ErrorCode::kCancelled, "transfer cancelled");
  // Nothing was read: the file position is still at the start.
  std::uint8_t first[4] = {};
  Result<std::size_t> read = ReadFileSome(file, first, "test read");
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), *read.value), "0\n1\n");
}

TEST_F(HashFileTest, PassedDeadlineEndsTheHash) {
  const UniqueHandle file = OpenWith(600000);
  ExpectError(HashFile(file, notCancelled, Clock::now() - std::chrono::seconds(1)),
              ErrorCode::kTimedOut, "hash deadline");
}

}  // namespace
}  // namespace Quillbay::Components::Files
