#include "components/files/protocol/relative_path.h"

#include <gtest/gtest.h>

namespace Quillbay::Components::Files {
namespace {

std::string Repeat(const std::string& part, std::size_t times, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += (i == 0 ? "" : separator) + part;
  return out;
}

TEST(RelativePathTest, RefusesHostileNamesAndPaths) {
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty"},
      {".", "current folder"},
      {"..", "parent folder"},
      {"a/../b", "climbs through a parent"},
      {"a/./b", "current-folder component"},
      {"/etc/passwd", "absolute"},
      {"a/", "trailing slash"},
      {"a//b", "empty component"},
      {"C:/Windows", "drive path"},
      {"C:", "drive"},
      {"a:b", "alternate data stream"},
      {"a\\b", "backslash"},
      {"\\\\server\\share", "UNC path"},
      {"CON", "console device"},
      {"con.txt", "device name with extension, lower case"},
      {"Con.tar.gz", "device name with two extensions"},
      {"PRN", "printer"},
      {"aux.c", "auxiliary device"},
      {"nul", "null device"},
      {"CONIN$", "console input"},
      {"conout$.log", "console output with extension"},
      {"COM1", "serial port"},
      {"com0.txt", "serial port zero"},
      {"LPT9", "parallel port"},
      {"LPT\xC2\xB9", "superscript one"},
      {"lpt\xC2\xB9.log", "superscript one with extension"},
      {"COM\xC2\xB2", "superscript two"},
      {"com\xC2\xB3.txt", "superscript three"},
      {"CON .txt", "Windows drops the space before the extension"},
      {"docs/COM1/readme", "device name deeper in the path"},
      {"name.", "trailing dot"},
      {"name ", "trailing space"},
      {"dir./x", "component with trailing dot"},
      {"a\x01"
       "b",
       "control character"},
      {"tab\there", "tab"},
      {"line\nbreak", "line feed"},
      {"del\x7F", "delete character"},
      {std::string("nul\0byte", 8), "embedded NUL"},
      {"a*b", "star"},
      {"a?b", "question mark"},
      {"a\"b", "double quote"},
      {"a<b", "less-than"},
      {"a>b", "greater-than"},
      {"a|b", "vertical bar"},
      {"bad\xC3", "truncated UTF-8"},
      {"\xC0\xAF", "overlong UTF-8 slash"},
      {"\xED\xA0\x80", "encoded surrogate"},
      {std::string(4097, 'a'), "one byte over the path limit"},
      {Repeat("a", 129, "/"), "one component over the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(IsValidRelativePath(c.path));
  }
}

TEST(RelativePathTest, AcceptsOrdinaryNamesAtTheLimits) {
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"a.txt", "plain file"},
      {"folder/sub/file.bin", "nested path"},
      {"COM10", "five characters is no device"},
      {"LPT", "no digit"},
      {"COMA", "letter, not digit"},
      {"COM\xC2\xB4", "acute accent is no superscript digit"},
      {".CON", "stem starts with a dot, so the whole name is the stem"},
      {"CONSOLE.txt", "longer than CON"},
      {"my con.txt", "device name inside a longer stem"},
      {".hidden", "leading dot"},
      {" lead", "leading space"},
      {"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "ordinary Unicode"},
      {"\xF0\x9F\x93\x81 emoji", "outside the basic plane"},
      {"a'b;c,d=e+f[g]h{i}j!k@l#m$n%o^p&q(r)s~t`u", "allowed punctuation"},
      {std::string(4096, 'a'), "one component of exactly 4096 bytes"},
      {Repeat("a", 128, "/"), "exactly 128 components"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(IsValidRelativePath(c.path));
  }
}

TEST(RelativePathTest, LinkTargetsStayInsideTheirTopLevelItem) {
  struct Case {
    std::string entry;
    std::string target;
    std::optional<std::string> resolved;
    const char* why;
  };
  const Case cases[] = {
      {"A/B/link", "../x", "A/x", "sibling of the holding folder"},
      {"A/B/link", "x/./y", "A/B/x/y", "current-folder parts change nothing"},
      {"A/B/link", "x//y/", "A/B/x/y", "empty parts change nothing"},
      {"A/link", ".", "A", "the top-level item itself"},
      {"A/B/link", "../../x", std::nullopt, "climbs out of the top-level item"},
      {"A/B/link", "../../A/x", std::nullopt, "leaves the item even to come back"},
      {"L", "L", "L", "a top-level link may point at itself"},
      {"L", "M", std::nullopt, "another top-level item"},
      {"L", "..", std::nullopt, "above the transfer root"},
      {"A/link", "/etc/passwd", std::nullopt, "absolute target"},
      {"A/link", "x\\y", std::nullopt, "backslash"},
      {"A/link", "C:x", std::nullopt, "drive-relative target"},
      {"A/link", "x/CON", std::nullopt, "device name"},
      {"A/link", std::string("x\0y", 3), std::nullopt, "NUL byte"},
      {"A/link", "\xC3", std::nullopt, "invalid UTF-8"},
      {"A/link", "", std::nullopt, "empty target"},
      {"A/link", std::string(4097, 'a'), std::nullopt, "target over 4096 bytes"},
      {"A/../link", "x", std::nullopt, "entry path itself invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ResolveLinkTarget(c.entry, c.target), c.resolved);
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
