#pragma once
// Text for the JSON bodies the program posts to its web service.

#include <string>

namespace Quillbay::UI {

// Escapes UTF-8 text for use between JSON double quotes (no quotes are added): the quote and
// the backslash get a backslash, the control characters below 0x20 their short escapes (\b \t
// \n \f \r) or "\u00XX" with lower-case digits; every other byte, 0x7F, the slash and the bytes
// of multi-byte sequences included, is copied as it is.
std::string EscapeJsonString(const std::string& utf8);

}  // namespace Quillbay::UI
