// Reading and creating real symbolic links. Host only: Wine cannot create symbolic links.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/files/handles/file_access.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/system/file_information.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

class SymbolicLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "sub");
    WriteTestFile(folder / "sub" / "target.txt", "target");
  }

  Testing::TempFolder folder;
};

TEST_F(SymbolicLinkTest, ReadsARelativeLinkWithoutFollowingIt) {
  std::filesystem::create_symlink("sub/target.txt", folder / "link");
  Result<ReparseTarget> link = ReadSymbolicLink(Wide(folder / "link"), FileAccess::kReadAttributes);
  ASSERT_TRUE(Succeeded(link));
  EXPECT_EQ(link.value->target, L"sub/target.txt");
  Result<std::string> linkKey = FileIdentityKey(link.value->link);
  ASSERT_TRUE(Succeeded(linkKey));
  // The handle is the link's own, not its target's.
  Result<ReparseTarget> again =
      ReadSymbolicLink(Wide(folder / "link"), FileAccess::kReadAttributes);
  ASSERT_TRUE(Succeeded(again));
  Result<std::string> againKey = FileIdentityKey(again.value->link);
  ASSERT_TRUE(Succeeded(againKey));
  EXPECT_EQ(*linkKey.value, *againKey.value);
  EXPECT_NE(std::filesystem::status(folder / "sub" / "target.txt").type(),
            std::filesystem::file_type::symlink);
}

TEST_F(SymbolicLinkTest, RefusesAbsoluteLinksAndLinksAboveIt) {
  std::filesystem::create_symlink(folder / "sub" / "target.txt", folder / "absolute");
  std::filesystem::create_directory_symlink("sub", folder / "linked-folder");
  std::filesystem::create_symlink("target.txt", folder / "sub" / "inner-link");
  ExpectError(ReadSymbolicLink(Wide(folder / "absolute"), FileAccess::kReadAttributes),
              ErrorCode::kInvalidName, "only relative symbolic links are supported");
  ExpectError(
      ReadSymbolicLink(Wide(folder / "linked-folder/inner-link"), FileAccess::kReadAttributes),
      ErrorCode::kInvalidName, "unsupported file or reparse point");
}

TEST_F(SymbolicLinkTest, CreatesAVerifiedLinkThatItCanDelete) {
  const std::filesystem::path path = folder / "made";
  Result<UniqueHandle> made = CreateVerifiedSymbolicLink(Wide(path), L"sub/target.txt", false);
  ASSERT_TRUE(Succeeded(made));
  EXPECT_EQ(std::filesystem::read_symlink(path), "sub/target.txt");
  EXPECT_EQ(Testing::ReadWholeFile(path), "target");

  ExpectError(CreateVerifiedSymbolicLink(Wide(path), L"sub", true), ErrorCode::kAlreadyExists,
              "create symbolic link error=183");

  // Returned with delete rights: the receiver removes a staged link that way.
  ASSERT_TRUE(MarkDeleteOnClose(*made.value));
  made.value->Close();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_EQ(Testing::ReadWholeFile(folder / "sub" / "target.txt"), "target");
}

}  // namespace
}  // namespace Quillbay::Components::Files
