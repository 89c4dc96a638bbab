#include "ui/guid/guid_text.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

TEST(GuidTextTest, WritesBracedUpperCaseGroupsAndNeverRepeats) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 64; ++i) {
    std::wstring text;
    ASSERT_EQ(NewGuidText(text), GuidTextResult::kOk);
    SCOPED_TRACE(WideToUtf8(text));
    ASSERT_EQ(text.size(), kGuidTextLength);
    EXPECT_EQ(text.front(), L'{');
    EXPECT_EQ(text.back(), L'}');
    for (std::size_t at = 1; at + 1 < text.size(); ++at) {
      if (at == 9 || at == 14 || at == 19 || at == 24) {
        EXPECT_EQ(text[at], L'-') << at;
      } else {
        const wchar_t c = text[at];
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << at;
      }
    }
    EXPECT_TRUE(seen.insert(text).second) << "repeated";
  }
}

}  // namespace
}  // namespace Quillbay::UI
