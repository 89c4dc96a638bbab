#include <gtest/gtest.h>

#include "components/stores/wide_path.h"

namespace Quillbay::Components {
namespace {

// Host paths are bytes: one that is not UTF-8 has no wide form, and is refused rather than
// turned into another name.
TEST(WidePathHostTest, PathBytesThatAreNotUtf8HaveNoWideForm) {
  EXPECT_EQ(WideFromPath(std::filesystem::path("/tmp/caf\xE9")), L"");
  EXPECT_EQ(WideFromPath(std::filesystem::path("/tmp/caf\xC3\xA9")), L"/tmp/caf\u00E9");
  EXPECT_EQ(PathFromWide(std::wstring(L"a") + static_cast<wchar_t>(0xD800)),
            std::filesystem::path());
}

}  // namespace
}  // namespace Quillbay::Components
