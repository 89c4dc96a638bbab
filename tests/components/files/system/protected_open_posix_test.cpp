// The opens that must refuse symbolic links, with real links. Host only: Wine cannot create
// symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "components/files/handles/file_access.h"
#include "components/files/system/protected_open.h"
#include "components/files/system/safe_directory.h"
#include "components/files/system/source_preparation.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/process_entries_posix.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr const char* kRefused = "unsupported file or reparse point";

class LinkedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "real" / "inner");
    WriteTestFile(folder / "real" / "file.txt", "x");
    std::filesystem::create_symlink("real/file.txt", folder / "file-link");
    std::filesystem::create_directory_symlink("real", folder / "folder-link");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  }

  Testing::TempFolder folder;
};

TEST_F(LinkedTreeTest, OpenProtectedFileRefusesLinksAnywhereAndOtherKinds) {
  struct Case {
    const char* path;
    std::uint32_t access;
    bool expectDirectory;
    const char* why;
  };
  const Case cases[] = {
      {"file-link", FileAccess::kRead, false, "a link to a file, opened for reading"},
      {"file-link", FileAccess::kReadAttributes, false, "a link to a file, opened for attributes"},
      {"folder-link", FileAccess::kReadAttributes, true, "a link to a folder"},
      {"folder-link/file.txt", FileAccess::kRead, false, "a link in the parent chain"},
      {"folder-link/inner", FileAccess::kReadAttributes, true, "a folder below a linked folder"},
      {"pipe", FileAccess::kRead, false, "a FIFO, which must not block the open either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectError(OpenProtectedFile(Wide(folder / c.path), c.access, c.expectDirectory),
                ErrorCode::kInvalidName, kRefused);
  }
  // The real objects behind the links open.
  EXPECT_TRUE(
      Succeeded(OpenProtectedFile(Wide(folder / "real/file.txt"), FileAccess::kRead, false)));
}

TEST_F(LinkedTreeTest, OpenSafeDirectoryStopsAtALinkedLevelAndKeepsNothingOpen) {
  const std::size_t descriptorsBefore = Testing::OpenDescriptorCount();
  ExpectError(OpenSafeDirectory(folder / "folder-link" / "inner"), ErrorCode::kInvalidName,
              kRefused);
  ExpectError(OpenSafeDirectory(folder / "folder-link"), ErrorCode::kInvalidName, kRefused);
  EXPECT_EQ(Testing::OpenDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(Succeeded(OpenSafeDirectory(folder / "real" / "inner")));
}

TEST_F(LinkedTreeTest, SourcePreparationRefusesLinks) {
  const std::atomic<bool> notCancelled{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  ExpectError(
      PrepareSourceForReading(Wide(folder / "file-link"), false, false, notCancelled, deadline),
      ErrorCode::kInvalidName, kRefused);
  ExpectError(PrepareSourceForReading(Wide(folder / "folder-link/file.txt"), false, false,
                                      notCancelled, deadline),
              ErrorCode::kInvalidName, kRefused);
}

}  // namespace
}  // namespace Quillbay::Components::Files
