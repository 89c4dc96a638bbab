#include "components/files/strict_utf_conversion.h"

#include <gtest/gtest.h>

#include "network/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

TEST(StrictUtfConversionTest, RefusesEveryMalformedSequence) {
  struct Case {
    std::string utf8;
    const char* why;
  };
  const Case cases[] = {
      {"\x80", "lone continuation byte"},           {"a\xC0\xAF", "overlong two-byte slash"},
      {"\xE0\x80\xAF", "overlong three-byte form"}, {"\xED\xA0\x80", "encoded surrogate"},
      {"\xF4\x90\x80\x80", "above U+10FFFF"},       {"\xE2\x82", "truncated sequence"},
      {"\xFF", "byte never used in UTF-8"},         {"ok\xC3", "truncated at the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(Utf8ToUtf16(c.utf8).empty());
    // The codec checks strings in place with IsValidUtf8; it must refuse the same texts.
    EXPECT_FALSE(IsValidUtf8(c.utf8));
  }
  EXPECT_TRUE(Utf16ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))).empty());
  EXPECT_TRUE(Utf16ToUtf8(L"a" + std::wstring(1, static_cast<wchar_t>(0xDC00))).empty());
}

TEST(StrictUtfConversionTest, RoundTripsWellFormedText) {
  const std::string texts[] = {"a", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9D\x84\x9E clef",
                               "\xEF\xBF\xBF"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::wstring wide = Utf8ToUtf16(text);
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    EXPECT_TRUE(IsValidUtf8(text));
  }
  EXPECT_EQ(Utf16Length(Utf8ToUtf16("\xF0\x9D\x84\x9E")), 2u) << "a surrogate pair";
  EXPECT_TRUE(Utf8ToUtf16("").empty());
  EXPECT_TRUE(Utf16ToUtf8(L"").empty());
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
