// The hash of a 1 GiB file against the system's sha256sum. The file is sparse, so writing it
// costs nothing, but every byte is still read and hashed; marks at its start, at a read
// boundary and at its end make a read that is skipped, repeated or cut short change the digest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "components/files/handles/file_access.h"
#include "components/files/hashing/hash_file.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr off_t kOneGiB = off_t{1} << 30;

// sha256sum's digest of `path`, computed in a process that runs beside the test's own hash.
// It gets the file through dd in large blocks: sha256sum's own small reads cost more system
// time on a sparse file than the hashing does.
class Sha256sumProcess {
 public:
  explicit Sha256sumProcess(const std::filesystem::path& path) {
    const std::string command = "dd if='" + path.string() + "' bs=4M status=none | sha256sum";
    pipe = popen(command.c_str(), "r");
  }
  ~Sha256sumProcess() {
    if (pipe != nullptr) pclose(pipe);
  }
  Sha256sumProcess(const Sha256sumProcess&) = delete;
  Sha256sumProcess& operator=(const Sha256sumProcess&) = delete;

  std::string Digest() {
    if (pipe == nullptr) return "sha256sum did not start";
    std::array<char, 64> digest{};
    const std::size_t read = fread(digest.data(), 1, digest.size(), pipe);
    return std::string(digest.data(), read);
  }

 private:
  FILE* pipe = nullptr;
};

TEST(HashFilePosixTest, OneGibibyteFileEqualsSha256sum) {
  const Testing::TempFolder folder;
  const std::filesystem::path path = folder / "large.bin";
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(descriptor, 0);
  const std::string mark = "quillbay";
  for (const off_t at : {off_t{0}, off_t{kHashReadBytes} - 3, kOneGiB - off_t(mark.size())}) {
    ASSERT_EQ(pwrite(descriptor, mark.data(), mark.size(), at), ssize_t(mark.size()));
  }
  ASSERT_EQ(ftruncate(descriptor, kOneGiB), 0);
  close(descriptor);

  Sha256sumProcess reference(path);
  Result<UniqueHandle> file = OpenProtectedFile(Wide(path), FileAccess::kRead, false);
  ASSERT_TRUE(Succeeded(file));
  const std::atomic<bool> notCancelled{false};
  Result<Sha256Digest> digest = HashFile(
      *file.value, notCancelled, std::chrono::steady_clock::now() + std::chrono::minutes(5));
  ASSERT_TRUE(Succeeded(digest));
  EXPECT_EQ(DigestHex(*digest.value), reference.Digest());
}

}  // namespace
}  // namespace Quillbay::Components::Files
