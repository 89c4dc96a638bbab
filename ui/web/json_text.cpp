/*
 * Escapes in one pass over single bytes, which suits UTF-8 because the bytes of multi-byte
 * sequences are 0x80 or above and match no case.
 */
#include "ui/web/json_text.h"

namespace Quillbay::UI {

std::string EscapeJsonString(const std::string& utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 16);
  for (const char c : utf8) {
    // Where char is signed, those bytes would be negative without the cast, pass the test for
    // below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace Quillbay::UI
