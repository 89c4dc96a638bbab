#include "components/files/handles/unique_handle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/files/handles/file_access.h"
#include "components/files/handles/file_system_error.h"
#include "components/files/handles/handle_list.h"
#include "components/files/system/file_io.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorDirNotEmpty = 145;

class UniqueHandleTest : public ::testing::Test {
 protected:
  UniqueHandle Create(const char* name) {
    Result<UniqueHandle> file = CreateNewFile(Wide(folder / name), "create test file");
    EXPECT_TRUE(Succeeded(file));
    return file.value ? std::move(*file.value) : UniqueHandle();
  }
  bool Exists(const char* name) { return std::filesystem::exists(folder / name); }

  Testing::TempFolder folder;
};

TEST_F(UniqueHandleTest, MarkedObjectGoesWhenItsLastOwnerCloses) {
  UniqueHandle first = Create("first.txt");
  UniqueHandle second = Create("second.txt");
  ASSERT_TRUE(MarkDeleteOnClose(first));
  ASSERT_TRUE(MarkDeleteOnClose(second));

  // Moving hands the handle on and leaves the source empty; nothing is closed on the way.
  UniqueHandle moved(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  Result<UniqueHandle> held(std::move(moved));
  EXPECT_FALSE(moved.IsOpen());
  UniqueHandle& alias = *held.value;
  *held.value = std::move(alias);  // Assigning a handle to itself changes nothing.
  ASSERT_TRUE(held.value->IsOpen());
  {
    HandleList list;
    list.Append(std::move(*held.value));
    list.Append(std::move(second));
    HandleList later;
    later.Append(std::move(list));
    EXPECT_EQ(later.Size(), 2u);
    EXPECT_TRUE(list.Empty());
  }
  EXPECT_FALSE(Exists("first.txt"));
  EXPECT_FALSE(Exists("second.txt"));
}

TEST_F(UniqueHandleTest, MoveAssignmentClosesWhatItHeld) {
  UniqueHandle holder = Create("replaced.txt");
  ASSERT_TRUE(MarkDeleteOnClose(holder));
  holder = Create("kept.txt");
  EXPECT_FALSE(Exists("replaced.txt"));
  EXPECT_TRUE(holder.IsOpen());
  holder.Close();
  EXPECT_TRUE(Exists("kept.txt"));
}

TEST_F(UniqueHandleTest, MarkingNeedsDeleteAccessAndAnEmptyFolder) {
  WriteTestFile(folder / "plain.txt", "x");
  Result<UniqueHandle> reader =
      OpenProtectedFile(Wide(folder / "plain.txt"), FileAccess::kRead, false);
  ASSERT_TRUE(Succeeded(reader));
  EXPECT_FALSE(MarkDeleteOnClose(*reader.value));
  EXPECT_EQ(LastFileSystemError(), kErrorAccessDenied);
  reader.value->Close();
  EXPECT_TRUE(Exists("plain.txt"));

  std::filesystem::create_directories(folder / "full");
  WriteTestFile(folder / "full" / "child.txt", "x");
  std::filesystem::create_directories(folder / "empty");
  const std::uint32_t deleting = FileAccess::kDelete | FileAccess::kReadAttributes;
  Result<UniqueHandle> full = OpenProtectedFile(Wide(folder / "full"), deleting, true);
  Result<UniqueHandle> empty = OpenProtectedFile(Wide(folder / "empty"), deleting, true);
  ASSERT_TRUE(Succeeded(full) && Succeeded(empty));
  EXPECT_FALSE(MarkDeleteOnClose(*full.value));
  EXPECT_EQ(LastFileSystemError(), kErrorDirNotEmpty);
  EXPECT_TRUE(MarkDeleteOnClose(*empty.value));
  full.value->Close();
  empty.value->Close();
  EXPECT_TRUE(Exists("full/child.txt"));
  EXPECT_FALSE(Exists("empty"));
}

}  // namespace
}  // namespace Quillbay::Components::Files
