#include "components/files/cloud/cloud_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "components/files/handles/file_access.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kReparse = 0x400;
constexpr std::uint32_t kCloudTag = 0x9000001A;  // IO_REPARSE_TAG_CLOUD_6
constexpr std::uint32_t kSymbolicLinkTag = 0xA000000C;

std::int32_t Hresult(std::uint32_t value) { return static_cast<std::int32_t>(value); }

TEST(CloudFilesTest, HydrationErrorMapsTheWrappedWindowsError) {
  struct Case {
    std::uint32_t hresult;
    std::uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {0x80070005, 4, "cloud hydration failed hresult=2147942405 error=5"},
      {0x80070020, 4, "cloud hydration failed hresult=2147942432 error=32"},
      {0x80070522, 4, "cloud hydration failed hresult=2147943714 error=1314"},
      {0x8007018B, 4, "cloud hydration failed hresult=2147942795 error=395"},
      {0x80070188, 4, "cloud hydration failed hresult=2147942792 error=392"},  // Pinned.
      {0x80070182, 4, "cloud hydration failed hresult=2147942786 error=386"},  // Sign-in failed.
      {0x80070002, 3, "cloud hydration failed hresult=2147942402 error=2"},
      {0x80070003, 3, "cloud hydration failed hresult=2147942403 error=3"},
      {0x80070050, 6, "cloud hydration failed hresult=2147942480 error=80"},
      {0x800700B7, 6, "cloud hydration failed hresult=2147942583 error=183"},
      {0x80070070, 7, "cloud hydration failed hresult=2147942512 error=112"},
      {0x80070027, 7, "cloud hydration failed hresult=2147942439 error=39"},
      {0x800703E3, 12, "cloud hydration failed hresult=2147943395 error=995"},
      {0x8007018E, 12, "cloud hydration failed hresult=2147942798 error=398"},
      {0x80070189, 12, "cloud hydration failed hresult=2147942793 error=393"},
      {0x800701AA, 10, "cloud hydration failed hresult=2147942826 error=426"},
      {0x800705B4, 10, "cloud hydration failed hresult=2147943860 error=1460"},
      {0x8007000E, 14, "cloud hydration failed hresult=2147942414 error=14"},
      // Not of the Windows facility: the whole value is the error, even where its low bits
      // match a number of the table.
      {0x80040005, 14, "cloud hydration failed hresult=2147745797 error=2147745797"},
      {0x80004005, 14, "cloud hydration failed hresult=2147500037 error=2147500037"},
  };
  for (const Case& c : cases) {
    const Error error = CloudFiles::HydrationError(Hresult(c.hresult));
    EXPECT_EQ(error.code, c.code) << c.message;
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(CloudFilesTest, PlaceholderInfoResultTellsNoCloudFileFromAFailure) {
  for (const std::uint32_t yes : {0u, 1u})
    EXPECT_EQ(CloudFiles::PlaceholderInfoResult(Hresult(yes)).value, true);
  for (const std::uint32_t no : {0x80070178u, 0x80070032u, 0x80070001u, 0x80004001u}) {
    EXPECT_EQ(CloudFiles::PlaceholderInfoResult(Hresult(no)).value, false) << no;
  }
  ExpectError(CloudFiles::PlaceholderInfoResult(Hresult(0x80070005)), ErrorCode::kAccessDenied,
              "cloud placeholder metadata query failed hresult=2147942405");
  ExpectError(CloudFiles::PlaceholderInfoResult(Hresult(0x8007001F)), ErrorCode::kFailed,
              "cloud placeholder metadata query failed hresult=2147942431");
}

TEST(CloudFilesTest, PlaceholderTagsAndStates) {
  EXPECT_TRUE(CloudFiles::MayBePlaceholderTag(kReparse, kCloudTag));
  EXPECT_FALSE(CloudFiles::MayBePlaceholderTag(kReparse, kSymbolicLinkTag)) << "a name surrogate";
  EXPECT_FALSE(CloudFiles::MayBePlaceholderTag(kReparse, 0xA0000003)) << "a junction";
  EXPECT_FALSE(CloudFiles::MayBePlaceholderTag(0x20, kCloudTag)) << "no reparse point";

  EXPECT_TRUE(CloudFiles::IsPlaceholderState(0x1));
  EXPECT_TRUE(CloudFiles::IsPlaceholderState(0x9));
  EXPECT_FALSE(CloudFiles::IsPlaceholderState(0x0));
  EXPECT_FALSE(CloudFiles::IsPlaceholderState(0x2)) << "a sync root only";
  EXPECT_FALSE(CloudFiles::IsPlaceholderState(0xFFFFFFFF)) << "invalid";
}

TEST(CloudFilesTest, HydratedFileMustBeWhollyOnDisk) {
  constexpr const char* kRecall =
      "cloud content still requires recall after hydration; check the sync provider";
  constexpr const char* kUnavailable =
      "cloud content is still unavailable after hydration; check the sync provider";
  EXPECT_FALSE(CloudFiles::CheckHydratedFile(0x20, false, 0).error);
  EXPECT_FALSE(CloudFiles::CheckHydratedFile(kReparse, true, 0x9).error);
  EXPECT_FALSE(CloudFiles::CheckHydratedFile(kReparse, false, 0x30).error) << "no placeholder";
  ExpectError(CloudFiles::CheckHydratedFile(0x1000, false, 0), ErrorCode::kFailed, kRecall);
  ExpectError(CloudFiles::CheckHydratedFile(0x40000, false, 0), ErrorCode::kFailed, kRecall);
  ExpectError(CloudFiles::CheckHydratedFile(kReparse | 0x400000, true, 0x1), ErrorCode::kFailed,
              kRecall);
  ExpectError(CloudFiles::CheckHydratedFile(kReparse, true, 0x11), ErrorCode::kFailed,
              kUnavailable);
  ExpectError(CloudFiles::CheckHydratedFile(kReparse, true, 0x21), ErrorCode::kFailed,
              kUnavailable);
}

TEST(CloudFilesTest, HydrationStartsOnlyInTimeAndWithTheApi) {
  const std::atomic<bool> go{false};
  const std::atomic<bool> cancelled{true};
  const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(CloudFiles::CheckHydrationStart(go, later, true).error);
  ExpectError(CloudFiles::CheckHydrationStart(cancelled, passed, true), ErrorCode::kCancelled,
              "transfer cancelled");
  ExpectError(CloudFiles::CheckHydrationStart(go, passed, true), ErrorCode::kTimedOut,
              "cloud preparation timed out");
  ExpectError(CloudFiles::CheckHydrationStart(go, later, false), ErrorCode::kUnsupported,
              "Windows Cloud Files API unavailable");
}

TEST(CloudFilesTest, OrdinaryFileIsNoPlaceholder) {
  const Testing::TempFolder folder;
  WriteTestFile(folder / "plain.txt", "x");
  Result<UniqueHandle> file =
      OpenProtectedFile(Wide(folder / "plain.txt"), FileAccess::kReadAttributes, false);
  ASSERT_TRUE(Succeeded(file));
  Result<bool> placeholder = CloudFiles::QueryAttributes(*file.value);
  ASSERT_TRUE(Succeeded(placeholder));
  EXPECT_FALSE(*placeholder.value);
}

}  // namespace
}  // namespace Quillbay::Components::Files
