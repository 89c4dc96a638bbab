#include "ui/web/json_text.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(EscapeJsonStringTest, EscapesQuotesBackslashesAndControlsAndCopiesTheRest) {
  struct Case {
    std::string input;
    std::string output;
    const char* why;
  };
  const Case kCases[] = {
      {"", "", "nothing in, nothing out; no quotes are added"},
      {"a\x01\"/\x7F", "a\\u0001\\\"/\x7F", "the example: 0x01, quote, slash, DEL"},
      {"\"", "\\\"", "a quote gets a backslash"},
      {"\\", "\\\\", "a backslash is doubled"},
      {"/", "/", "the slash is not escaped"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r", "the five short escapes"},
      {std::string(1, '\0'), "\\u0000", "NUL"},
      {"\x0B\x1F", "\\u000b\\u001f", "other controls, lower-case hex"},
      {"\x7F", "\x7F", "DEL is not a control for JSON"},
      {"\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80",
       "the bytes of UTF-8 sequences are copied"},
      {"\xFF", "\xFF", "bytes are copied whatever they are"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EscapeJsonString(c.input), c.output);
  }
}

}  // namespace
}  // namespace Quillbay::UI
