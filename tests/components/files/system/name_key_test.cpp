#include "components/files/system/name_key.h"

#include <gtest/gtest.h>

#include "components/files/protocol/strict_utf_conversion.h"
#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

std::string KeyText(const std::string& name) {
  Result<std::wstring> key = NormalizedNameKey(name);
  return Succeeded(key) ? Utf16ToUtf8(*key.value) : std::string();
}

TEST(NormalizedNameKeyTest, NamesCollideExactlyWhenTheirKeysAreEqual) {
  struct Case {
    const char* first;
    const char* second;
    bool collide;
    const char* why;
  };
  const Case cases[] = {
      {"\xC3\x89"
       "cole.txt",
       "E\xCC\x81"
       "cole.txt",
       true, "precomposed and combining accent"},
      {"Report.TXT", "rEPORT.txt", true, "letter case"},
      {"\xC3\xA9"
       "cole",
       "E\xCC\x81"
       "COLE",
       true, "accent and case together"},
      {"\xE2\x84\xAB", "\xC3\x85", true, "Angstrom sign and A with ring"},
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true, "Cyrillic case"},
      {"a.txt", "b.txt", false, "different letters"},
      {"e\xCC\x81", "e", false, "an accent is part of the name"},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false, "no letter becomes two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Result<std::wstring> first = NormalizedNameKey(c.first);
    Result<std::wstring> second = NormalizedNameKey(c.second);
    ASSERT_TRUE(Succeeded(first));
    ASSERT_TRUE(Succeeded(second));
    EXPECT_EQ(*first.value == *second.value, c.collide);
  }
}

TEST(NormalizedNameKeyTest, KeyIsTheComposedUpperCaseName) {
  EXPECT_EQ(KeyText("e\xCC\x81"
                    "cole.txt"),
            "\xC3\x89"
            "COLE.TXT");
  EXPECT_EQ(KeyText("photo 1.jpg"), "PHOTO 1.JPG");
}

TEST(NormalizedNameKeyTest, RefusesWhatIsNoName) {
  struct Case {
    std::string name;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty"},
      {"\xC3\x28", "invalid UTF-8"},
      {"\xED\xA0\x80", "an encoded surrogate"},
      {"a\xFF", "a byte that is never UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectError(NormalizedNameKey(c.name), ErrorCode::kInvalidName, "path normalization failed");
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
