#pragma once
// New GUIDs as text, for names that must not repeat: the bug report's folder and the Feedback
// dialog's submission id. Windows makes them (CoCreateGuid, StringFromGUID2); the host build
// draws the same random version-4 form from its secure generator.

#include <string>

namespace Quillbay::UI {

enum class GuidTextResult {
  kOk,
  kCreateFailed,  // No GUID could be made.
  kFormatFailed,  // A GUID was made but not written out.
};

inline constexpr std::size_t kGuidTextLength = 38;

// On success `text` is the GUID as StringFromGUID2 writes it: 38 characters, upper-case
// hexadecimal digits in the groups 8-4-4-4-12 between braces. Otherwise `text` is empty.
GuidTextResult NewGuidText(std::wstring& text);

}  // namespace Quillbay::UI
