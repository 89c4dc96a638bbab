#pragma once
// Reading the web service's answer to a feedback post: two small scanners over the answer's
// text (not a JSON parser: the service's answers are flat objects) and the text shown for each
// refusal code.

#include <string>

namespace Quillbay::UI {

// The string value of the first "key" in `json`: from the first double quote after the ':'
// that follows the key up to the next unescaped double quote. Backslash escapes give LF, CR and
// TAB for n, r and t and the escaped character itself for any other (so \u0041 gives u0041).
// Empty when the key, the ':', the opening or the closing quote is missing.
std::string ExtractJsonString(const std::string& json, const std::string& key);

// True when the first "key" in `json` is followed by ':', optional spaces, tabs, CR and LF, and
// the four bytes "true".
bool IsJsonTrue(const std::string& json, const std::string& key);

// The text shown for the answer's "error" code; the generic text, which names the support
// address, for an unknown or empty code.
std::wstring FeedbackErrorText(const std::string& code, const std::wstring& supportAddress);

}  // namespace Quillbay::UI
