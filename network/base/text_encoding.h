#pragma once
// Conversions between UTF-8 (wire, logs, files) and the platform's wide text (UTF-16 on
// Windows, UTF-32 on the host build).
//
// The strict forms refuse invalid input instead of substituting characters: an empty input,
// an invalid sequence (overlong form, surrogate code point, truncated sequence, value above
// U+10FFFF, unpaired surrogate) or any other failure gives an empty result.

#include <cstddef>
#include <string>

namespace Quillbay {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// Lenient forms: invalid sequences become U+FFFD instead of failing the whole text.
std::wstring Utf8ToWideReplacing(const std::string& utf8);
std::string WideToUtf8Replacing(const std::wstring& wide);

// The number of UTF-16 code units `wide` takes, whatever the width of wchar_t. Limits
// counted in UTF-16 units use this, never wstring::size().
std::size_t Utf16Length(const std::wstring& wide) noexcept;

// True when `utf8` is well-formed UTF-8 (an empty text is well-formed).
bool IsValidUtf8(const std::string& utf8) noexcept;

}  // namespace Quillbay
