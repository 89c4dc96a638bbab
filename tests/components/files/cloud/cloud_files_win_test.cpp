// The Cloud Files table as this system has it. Wine has no cldapi.dll, so there these tests
// show the path of a system without it: no placeholder is recognised or hydrated.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "components/files/cloud/cloud_files.h"
#include "components/files/cloud/cloud_files_api_win.h"
#include "components/files/handles/file_access.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

TEST(CloudFilesWinTest, WithoutTheModuleNothingIsBoundOrHydrated) {
  const CloudFiles::ApiTable& api = CloudFiles::Api();
  EXPECT_EQ(&api, &CloudFiles::Api()) << "one table for the process";
  if (api.module != nullptr) GTEST_SKIP() << "this system has cldapi.dll";
  EXPECT_EQ(api.getPlaceholderStateFromAttributeTag, nullptr);
  EXPECT_EQ(api.hydratePlaceholder, nullptr);
  EXPECT_EQ(api.getPlaceholderInfo, nullptr);
  EXPECT_FALSE(CloudFiles::IsPlaceholderTag(FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A));

  const Testing::TempFolder folder;
  WriteTestFile(folder / "plain.txt", "x");
  Result<UniqueHandle> file =
      OpenProtectedFile(Wide(folder / "plain.txt"), FileAccess::kReadAttributes, false);
  ASSERT_TRUE(Succeeded(file));
  const std::atomic<bool> go{false};
  ExpectError(CloudFiles::Hydrate(*file.value, go,
                                  std::chrono::steady_clock::now() + std::chrono::minutes(1)),
              ErrorCode::kUnsupported, "Windows Cloud Files API unavailable");
}

}  // namespace
}  // namespace Quillbay::Components::Files
