#include "components/stores/wide_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

TEST(WidePathTest, TextBeyondAsciiNamesTheSameFileBothWays) {
  Testing::TempFolder folder;
  const std::wstring name = L"Caf\u00E9 \u00FC \u6A94 \U0001F600.conf";
  const std::filesystem::path path = folder / PathFromWide(name);
  std::ofstream(path) << "x";
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(WideFromPath(path.filename()), name);
  EXPECT_EQ(PathFromWide(WideFromPath(path)), path);
}

}  // namespace
}  // namespace Quillbay::Components
