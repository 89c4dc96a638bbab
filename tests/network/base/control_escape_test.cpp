// The one escape of control characters that log lines and the console's event lines share,
// on both builds: which characters are written out, in which form, and what passes unchanged.
#include "network/base/control_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay {
namespace {

TEST(EscapeControlCharacters, EveryControlCharacterIsWrittenOutAndNothingElse) {
  struct Case {
    std::string text;
    std::string escaped;
    const char* why;
  };
  const Case cases[] = {
      {"Desk 42 ~!", "Desk 42 ~!", "printable ASCII passes"},
      {"", "", "nothing"},
      {std::string("a\r\nb\0c", 6), "a\\r\\nb\\0c", "CR, LF and NUL keep their short forms"},
      {"back\\slash \\x1b", "back\\slash \\x1b", "a backslash stays as it is"},
      {"\x1b[2K\x1b[1G code=000 000", "\\x1b[2K\\x1b[1G code=000 000",
       "ESC: a sequence that would erase the line and forge a field"},
      {"\x01\x07\x08\t\x0b\x0c\x1f", "\\x01\\x07\\x08\\x09\\x0b\\x0c\\x1f", "the rest of C0"},
      {"del\x7f", "del\\x7f", "DEL"},
      {"\xC2\x80 \xC2\x85 \xC2\x9B[31m \xC2\x9F", "\\u0080 \\u0085 \\u009b[31m \\u009f",
       "C1 controls: the first, NEL, CSI and the last"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\\u2028b\\u2029c", "line and paragraph separators"},
      {"\xC2\xA0\xC3\xA9\xE2\x80\xA7\xE2\x80\xAA\xF0\x9F\x98\x80",
       "\xC2\xA0\xC3\xA9\xE2\x80\xA7\xE2\x80\xAA\xF0\x9F\x98\x80",
       "their neighbours U+00A0, U+2027 and U+202A, and other letters, pass"},
      {"x\x85y\x9b"
       "z",
       "x\\x85y\\x9bz", "a lone C1 byte, which an 8-bit terminal obeys"},
      {"\xE2\x80 \xC2", "\xE2\\x80 \xC2", "a cut sequence: its C1-range byte written out"},
      {"\xFF\xFE", "\xFF\xFE", "other ill-formed bytes stay as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace Quillbay
