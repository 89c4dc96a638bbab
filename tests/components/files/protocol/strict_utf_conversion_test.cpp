#include "components/files/protocol/strict_utf_conversion.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

// The full table of malformed sequences runs against the shared converter; here only that
// these wrappers keep it strict in both directions.
TEST(StrictUtfConversionTest, RefusesRatherThanReplaces) {
  EXPECT_TRUE(Utf8ToUtf16("ok\xC3").empty());
  EXPECT_TRUE(Utf16ToUtf8(L"a" + std::wstring(1, static_cast<wchar_t>(0xDC00))).empty());
  EXPECT_TRUE(Utf8ToUtf16("").empty());
  EXPECT_TRUE(Utf16ToUtf8(L"").empty());
  const std::string clef = "\xF0\x9D\x84\x9E";
  EXPECT_EQ(Utf16Length(Utf8ToUtf16(clef)), 2u);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(clef)), clef);
}

TEST(StrictUtfConversionTest, RefusesInputBeyondTheLimit) {
  const std::string atLimit(kMaxConvertedUnits, 'a');
  EXPECT_EQ(Utf8ToUtf16(atLimit).size(), kMaxConvertedUnits);
  EXPECT_TRUE(Utf8ToUtf16(atLimit + "a").empty());

  const std::wstring wideAtLimit(kMaxConvertedUnits, L'a');
  EXPECT_EQ(Utf16ToUtf8(wideAtLimit).size(), kMaxConvertedUnits);
  EXPECT_TRUE(Utf16ToUtf8(wideAtLimit + L"a").empty());

  // The limit counts UTF-16 units, also where wchar_t holds whole code points: a character
  // outside the basic plane takes two.
  const std::wstring clef = Utf8ToUtf16("\xF0\x9D\x84\x9E");
  std::wstring pairs;
  for (std::size_t i = 0; i < kMaxConvertedUnits / 2; ++i) pairs += clef;
  EXPECT_EQ(Utf16ToUtf8(pairs).size(), kMaxConvertedUnits * 2);
  EXPECT_TRUE(Utf16ToUtf8(pairs + clef).empty());
}

}  // namespace
}  // namespace Quillbay::Components::Files
