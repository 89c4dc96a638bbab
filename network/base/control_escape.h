#pragma once
// The one escape for text that came from elsewhere (a peer's name, a file name, a message)
// before it reaches a log line or a terminal: no control character gets through, so a line
// stays one line and a terminal never runs a sequence a peer chose. Pure; any thread.

#include <string>
#include <string_view>

namespace Quillbay {

// `text` with every control character written out: carriage return, line feed and NUL as \r,
// \n and \0; every other C0 control and DEL as \x and two lower-case hex digits; the C1
// controls (U+0080 to U+009F) and the line and paragraph separators U+2028 and U+2029 as \u
// and four hex digits. A byte from 0x80 to 0x9F outside a well-formed UTF-8 sequence, which an
// 8-bit terminal reads as a C1 control, is written as \x too. Everything else, the backslash
// and ill-formed UTF-8 included, is copied as it stands.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace Quillbay
