#include "components/files/system/flush_batch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

namespace Quillbay::Components::Files {
namespace {

// Every file is flushed exactly once whatever the pool's size, and the failure reported is
// the earliest file's in the batch's order, not the first to finish.
TEST(FlushBatchTest, ThePoolFlushesEveryFileOnceAndReportsTheEarliestFailure) {
  std::vector<UniqueHandle> handles(50);
  std::vector<const UniqueHandle*> files;
  for (const UniqueHandle& handle : handles) files.push_back(&handle);
  for (std::size_t threads : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::multiset<const UniqueHandle*> flushed;
    const Result<void> result =
        FlushEachInPool(files, threads, [&](const UniqueHandle& file) -> Result<void> {
          {
            std::lock_guard<std::mutex> lock(mutex);
            flushed.insert(&file);
          }
          const std::size_t index = static_cast<std::size_t>(&file - handles.data());
          if (index == 31 || index == 7) {
            return Error(ErrorCode::kFailed, "flush staging error=" + std::to_string(index));
          }
          return {};
        });
    EXPECT_EQ(flushed, std::multiset<const UniqueHandle*>(files.begin(), files.end()));
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->message, "flush staging error=7");
  }
  EXPECT_FALSE(FlushEachInPool({}, 4, [](const UniqueHandle&) -> Result<void> {
                 return Error(ErrorCode::kFailed, "never called");
               }).error);
}

}  // namespace
}  // namespace Quillbay::Components::Files
