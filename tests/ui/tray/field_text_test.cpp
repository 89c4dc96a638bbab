#include "ui/tray/field_text.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

// The same texts on both builds: built from UTF-8, so a character outside the basic plane is
// two wchar_t on Windows and one on the host.
TEST(FieldTextTest, CutsAtTheUnitLimitWithoutSplittingAPair) {
  const std::wstring face = Utf8ToWide("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units.
  struct Case {
    std::wstring text;
    std::size_t max;
    std::wstring expected;
    const char* why;
  };
  const Case cases[] = {
      {L"abcdef", 4, L"abcd", "plain cut"},
      {L"abc", 4, L"abc", "short text kept whole"},
      {L"abc" + face, 4, L"abc", "the pair would end past the limit: left out whole"},
      {L"abc" + face, 5, L"abc" + face, "the pair fits exactly"},
      {face + face, 3, face, "second pair would be split"},
      {L"", 0, L"", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::wstring cut = TruncateToUtf16Units(c.text, c.max);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(Utf16Length(cut), c.max);
  }
}

TEST(FieldTextTest, LongBalloonTextFitsItsField) {
  const std::wstring text = L"Text was updated by " + std::wstring(400, L'n') + L".";
  EXPECT_EQ(Utf16Length(TruncateToUtf16Units(text, kBalloonTextMaxUnits)), 255u);
}

}  // namespace
}  // namespace Quillbay::UI
