#include "components/files/receiving/staging_flusher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

// The flushes a StagingFlusher asked for, in order: "file N" for a growing file's flush and
// "batch N N ..." for a batch, N being the file's index; the ones named in `failing` fail.
class FlushRecorder {
 public:
  explicit FlushRecorder(std::vector<UniqueHandle>& files, std::string failing = {})
      : files(files), failing(std::move(failing)) {}

  StagingFlusher::Operations Operations(std::uint64_t rangeBytes, std::size_t batchFiles,
                                        std::uint64_t batchBytes) {
    StagingFlusher::Operations operations;
    operations.flushFile = [this](const UniqueHandle& file) {
      return Record("file " + std::to_string(Index(file)));
    };
    operations.flushBatch = [this](std::span<const UniqueHandle* const> batch) {
      std::string line = "batch";
      for (const UniqueHandle* file : batch) line += " " + std::to_string(Index(*file));
      return Record(line);
    };
    operations.rangeBytes = rangeBytes;
    operations.batchFiles = batchFiles;
    operations.batchBytes = batchBytes;
    return operations;
  }

  std::vector<std::string> Flushes() {
    std::lock_guard<std::mutex> lock(mutex);
    return flushes;
  }

 private:
  std::size_t Index(const UniqueHandle& file) const {
    return static_cast<std::size_t>(&file - files.data());
  }

  Result<void> Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    flushes.push_back(line);
    if (line == failing) return Error(ErrorCode::kFailed, "flush staging error=5");
    return {};
  }

  std::vector<UniqueHandle>& files;
  const std::string failing;
  std::mutex mutex;  // Guards flushes.
  std::vector<std::string> flushes;
};

// A growing file is flushed each time the range grew, a batch leaves when it is full by count
// or by bytes, and Finish flushes the rest: every complete file is in exactly one batch, in
// order, and nothing is left unflushed when Finish succeeds.
TEST(StagingFlusherTest, GrowingFilesAndFullBatchesAreFlushedAndFinishFlushesTheRest) {
  std::vector<UniqueHandle> files(7);
  FlushRecorder recorder(files);
  {
    StagingFlusher flusher(recorder.Operations(100, 3, 1000));
    flusher.Wrote(files[0], 60);
    flusher.Wrote(files[0], 60);  // 120: past the range.
    flusher.Wrote(files[0], 90);  // 90 since the last flush: not yet.
    flusher.Completed(files[0], 210);
    flusher.Completed(files[1], 0);
    flusher.Completed(files[2], 5);  // Three files: the batch is full.
    flusher.Wrote(files[3], 99);
    flusher.Completed(files[3], 99);
    flusher.Completed(files[4], 950);  // 1049 bytes: full by bytes.
    flusher.Completed(files[5], 1);
    ASSERT_TRUE(Succeeded(flusher.Finish()));
  }
  EXPECT_EQ(recorder.Flushes(),
            (std::vector<std::string>{"file 0", "batch 0 1 2", "batch 3 4", "batch 5"}));
}

TEST(StagingFlusherTest, AFailedFlushIsReportedByFailureAndByFinish) {
  struct Case {
    const char* failing;
    const char* why;
  };
  const Case cases[] = {{"file 0", "a growing file's flush"}, {"batch 0", "a full batch's flush"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<UniqueHandle> files(2);
    FlushRecorder recorder(files, c.failing);
    StagingFlusher flusher(recorder.Operations(10, 1, 1000));
    flusher.Wrote(files[0], 10);
    flusher.Completed(files[0], 10);
    // The failure surfaces once the flusher has run it; Finish waits for that.
    const Result<void> finished = flusher.Finish();
    ASSERT_TRUE(finished.error.has_value());
    EXPECT_EQ(finished.error->message, "flush staging error=5");
    const Result<void> failure = flusher.Failure();
    ASSERT_TRUE(failure.error.has_value());
    EXPECT_EQ(failure.error->message, "flush staging error=5");
  }
}

// A flusher dropped without Finish (the receive failed) stops without flushing what was
// still gathering.
TEST(StagingFlusherTest, WithoutFinishTheGatheredBatchIsNotFlushed) {
  std::vector<UniqueHandle> files(2);
  FlushRecorder recorder(files);
  {
    StagingFlusher flusher(recorder.Operations(1000, 10, 1000));
    flusher.Completed(files[0], 1);
    flusher.Completed(files[1], 1);
  }
  EXPECT_TRUE(recorder.Flushes().empty());
}

}  // namespace
}  // namespace Quillbay::Components::Files
