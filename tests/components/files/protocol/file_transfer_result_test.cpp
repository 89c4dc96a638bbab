#include "components/files/protocol/file_transfer_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace Quillbay::Components::Files {
namespace {

TEST(FileTransferResultTest, MapsWindowsErrorsOntoSharedCodes) {
  struct Case {
    std::uint32_t win32Error;
    std::uint16_t code;
  };
  const Case cases[] = {
      {0, ErrorCode::kFailed},
      {1, ErrorCode::kFailed},
      {2, ErrorCode::kNotFound},
      {3, ErrorCode::kNotFound},
      {4, ErrorCode::kFailed},
      {5, ErrorCode::kAccessDenied},
      {32, ErrorCode::kAccessDenied},
      {1314, ErrorCode::kAccessDenied},
      {80, ErrorCode::kAlreadyExists},
      {183, ErrorCode::kAlreadyExists},
      {112, ErrorCode::kInsufficientSpace},
      {39, ErrorCode::kInsufficientSpace},
      {87, ErrorCode::kFailed},
      {0xFFFFFFFF, ErrorCode::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win32Error);
    EXPECT_EQ(MapWin32Error(c.win32Error), c.code);
  }
}

TEST(FileTransferResultTest, Win32ErrorMessageIsLabelAndUnsignedNumber) {
  const Error denied = MakeWin32Error("file information", 5);
  EXPECT_EQ(denied.code, ErrorCode::kAccessDenied);
  EXPECT_EQ(denied.message, "file information error=5");

  const Error large = MakeWin32Error("rename staged item", 0x80070005);
  EXPECT_EQ(large.code, ErrorCode::kFailed);
  EXPECT_EQ(large.message, "rename staged item error=2147942405");
}

TEST(FileTransferResultTest, CheckCancelledFollowsTheFlag) {
  std::atomic<bool> cancel{false};
  EXPECT_FALSE(CheckCancelled(cancel).error.has_value());

  cancel = true;
  const Result<void> cancelled = CheckCancelled(cancel);
  ASSERT_TRUE(cancelled.error.has_value());
  EXPECT_EQ(cancelled.error->code, ErrorCode::kCancelled);
  EXPECT_EQ(cancelled.error->message, "transfer cancelled");
}

TEST(FileTransferResultTest, HoldsExactlyOneOfValueAndError) {
  const Result<std::uint16_t> port = std::uint16_t{50123};
  ASSERT_TRUE(port.value.has_value());
  EXPECT_EQ(*port.value, 50123);
  EXPECT_FALSE(port.error.has_value());

  Error error(ErrorCode::kTimedOut, "file channel accept timed out");
  const Result<std::uint16_t> failed = std::move(error);
  EXPECT_FALSE(failed.value.has_value());
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->message, "file channel accept timed out");
  // The source gives its whole message up but keeps its code.
  EXPECT_TRUE(error.message.empty());
  EXPECT_EQ(error.code, ErrorCode::kTimedOut);
}

// Counts releases, like a handle that must be closed exactly once.
class CountedResource {
 public:
  explicit CountedResource(int* releases) : releases(releases) {}
  CountedResource(CountedResource&& other) noexcept
      : releases(std::exchange(other.releases, nullptr)) {}
  CountedResource& operator=(CountedResource&&) = delete;
  ~CountedResource() {
    if (releases != nullptr) ++*releases;
  }

 private:
  int* releases;
};

TEST(FileTransferResultTest, OwnedValueIsReleasedOnceByTheResult) {
  int releases = 0;
  {
    CountedResource resource(&releases);
    const Result<CountedResource> held = std::move(resource);
    ASSERT_TRUE(held.value.has_value());
    EXPECT_EQ(releases, 0) << "the moved-from source must not release";
  }
  EXPECT_EQ(releases, 1);

  {
    const Result<CountedResource> failed = Error(ErrorCode::kNotFound, "open file error=2");
    EXPECT_FALSE(failed.value.has_value());
  }
  EXPECT_EQ(releases, 1) << "an error result owns no resource";
}

}  // namespace
}  // namespace Quillbay::Components::Files
