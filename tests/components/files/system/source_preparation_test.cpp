#include "components/files/system/source_preparation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "components/files/handles/file_system_error.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

class SourcePreparationTest : public ::testing::Test {
 protected:
  Result<UniqueHandle> Prepare(const std::filesystem::path& path, bool forCut, bool directory) {
    return PrepareSourceForReading(Wide(path), forCut, directory, notCancelled, deadline);
  }

  Testing::TempFolder folder;
  std::atomic<bool> notCancelled{false};
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
};

TEST_F(SourcePreparationTest, OpensAFileForReadingAndAFolder) {
  WriteTestFile(folder / "source.txt", "source content");
  std::filesystem::create_directory(folder / "tree");

  Result<UniqueHandle> file = Prepare(folder / "source.txt", false, false);
  ASSERT_TRUE(Succeeded(file));
  std::uint8_t buffer[32] = {};
  Result<std::size_t> read = ReadFileSome(*file.value, buffer, "test read");
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), *read.value), "source content");

  EXPECT_TRUE(Succeeded(Prepare(folder / "tree", false, true)));
  ExpectError(Prepare(folder / "tree", false, false), ErrorCode::kInvalidName,
              "unsupported file or reparse point");
  ExpectError(Prepare(folder / "missing.txt", false, false), ErrorCode::kNotFound,
              "inspect source before reading error=2");
}

TEST_F(SourcePreparationTest, OnlyACutMayDeleteTheSource) {
  WriteTestFile(folder / "copied.txt", "x");
  WriteTestFile(folder / "cut.txt", "x");
  Result<UniqueHandle> copied = Prepare(folder / "copied.txt", false, false);
  Result<UniqueHandle> cut = Prepare(folder / "cut.txt", true, false);
  ASSERT_TRUE(Succeeded(copied) && Succeeded(cut));
  EXPECT_FALSE(MarkDeleteOnClose(*copied.value));
  EXPECT_TRUE(MarkDeleteOnClose(*cut.value));
  copied.value->Close();
  cut.value->Close();
  EXPECT_TRUE(std::filesystem::exists(folder / "copied.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "cut.txt"));
}

TEST_F(SourcePreparationTest, SourceSwappedAfterInspectionIsRefused) {
  const std::filesystem::path path = folder / "swapped.txt";
  WriteTestFile(path, "inspected");
  Result<SourceInspection> inspection = InspectSource(Wide(path), false, notCancelled, deadline);
  ASSERT_TRUE(Succeeded(inspection));
  std::filesystem::rename(path, folder / "moved-away.txt");
  WriteTestFile(path, "impostor");
  ExpectError(OpenInspectedSource(Wide(path), false, false, *inspection.value),
              ErrorCode::kSourceChanged, "source replaced during cloud preparation");
}

TEST_F(SourcePreparationTest, CancelIsSeenAfterTheInspection) {
  WriteTestFile(folder / "source.txt", "x");
  const std::atomic<bool> cancelled{true};
  ExpectError(
      PrepareSourceForReading(Wide(folder / "source.txt"), false, false, cancelled, deadline),
      ErrorCode::kCancelled, "transfer cancelled");
}

}  // namespace
}  // namespace Quillbay::Components::Files
