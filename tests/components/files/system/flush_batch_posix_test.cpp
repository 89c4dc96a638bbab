// The host build's batch flush: a few files through their own handles, more with one syncfs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/files/handles/file_access.h"
#include "components/files/system/file_io.h"
#include "components/files/system/flush_batch.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

// A small batch is flushed file by file, so a file that cannot be flushed fails it; a large one
// goes by the folder's file system alone.
TEST(FlushBatchPosixTest, ASmallBatchIsFlushedThroughEachFilesOwnHandle) {
  const Quillbay::Testing::TempFolder root;
  const std::wstring folderPath = PathToWide(root.Path());
  Result<UniqueHandle> folder = OpenProtectedFile(folderPath, FileAccess::kRead, true);
  ASSERT_TRUE(Succeeded(folder));
  std::vector<UniqueHandle> handles;
  for (std::size_t i = 0; i <= kFlushEachFiles; ++i) {
    Result<UniqueHandle> file =
        CreateNewFile(JoinPath(folderPath, PathToWide(std::to_string(i))), "create");
    ASSERT_TRUE(Succeeded(file));
    handles.push_back(std::move(*file.value));
  }
  const UniqueHandle closed;
  std::vector<const UniqueHandle*> few = {&handles[0], &closed};
  ExpectError(FlushFileBatch(*folder.value, few, "flush staging"), ErrorCode::kFailed,
              "flush staging error=6");

  std::vector<const UniqueHandle*> many;
  for (const UniqueHandle& handle : handles) many.push_back(&handle);
  EXPECT_TRUE(Succeeded(FlushFileBatch(*folder.value, many, "flush staging")));
}

}  // namespace
}  // namespace Quillbay::Components::Files
