#include "network/base/text_encoding.h"

#include <gtest/gtest.h>

namespace Quillbay {
namespace {

// One table for both builds: the Windows build converts with MultiByteToWideChar /
// WideCharToMultiByte, the host build with its own decoder, and both must agree.
struct Utf8Case {
  std::string bytes;
  bool valid;
  std::size_t utf16Units;
  const char* why;
};

const Utf8Case kUtf8Cases[] = {
    {"plain", true, 5, "ASCII"},
    {"\xC3\xA9t\xC3\xA9", true, 3, "two-byte sequences"},
    {"\xE6\xAA\x94\xE6\xA1\x88", true, 2, "three-byte sequences"},
    {"\xF0\x9F\x98\x80", true, 2, "four-byte sequence is a surrogate pair in UTF-16"},
    {"\xF4\x8F\xBF\xBF", true, 2, "U+10FFFF, the last code point"},
    {std::string("a\0b", 3), true, 3, "an embedded NUL is a character"},
    {"\xC0\x80", false, 0, "overlong NUL"},
    {"\xE0\x80\xAF", false, 0, "overlong three-byte form"},
    {"\xF0\x80\x80\xAF", false, 0, "overlong four-byte form"},
    {"\xED\xA0\x80", false, 0, "encoded surrogate"},
    {"\xF4\x90\x80\x80", false, 0, "above U+10FFFF"},
    {"\xF8\x88\x80\x80\x80", false, 0, "five-byte form"},
    {"abc\xE6\xAA", false, 0, "truncated at the end"},
    {"\x80", false, 0, "lone continuation byte"},
    {"\xFF", false, 0, "byte that never appears in UTF-8"},
};

TEST(TextEncodingTest, StrictConversionTable) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    const std::wstring wide = Utf8ToWide(c.bytes);
    if (c.valid) {
      EXPECT_EQ(Utf16Length(wide), c.utf16Units);
      EXPECT_EQ(WideToUtf8(wide), c.bytes) << "round trip";
    } else {
      EXPECT_TRUE(wide.empty());
      EXPECT_NE(Utf8ToWideReplacing(c.bytes).find(L'\xFFFD'), std::wstring::npos);
    }
  }
}

TEST(TextEncodingTest, EmptyInputGivesEmptyOutput) {
  EXPECT_TRUE(Utf8ToWide("").empty());
  EXPECT_TRUE(WideToUtf8(L"").empty());
  EXPECT_TRUE(IsValidUtf8(""));
}

TEST(TextEncodingTest, UnpairedSurrogateFailsOnlyTheStrictForm) {
  const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b";
  EXPECT_TRUE(WideToUtf8(lone).empty());
  EXPECT_EQ(WideToUtf8Replacing(lone),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace Quillbay
