#pragma once
// Conversions between UTF-8 (wire, logs, files) and the platform's wide text (UTF-16 on
// Windows, UTF-32 on the host build).
//
// The strict forms refuse invalid input instead of substituting characters: an empty input,
// an invalid sequence (overlong form, surrogate code point, truncated sequence, value above
// U+10FFFF, unpaired surrogate) or any other failure gives an empty result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quillbay {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// Lenient forms: invalid sequences become U+FFFD instead of failing the whole text.
std::wstring Utf8ToWideReplacing(const std::string& utf8);
std::string WideToUtf8Replacing(const std::wstring& wide);

// The number of UTF-16 code units `wide` takes, whatever the width of wchar_t. Limits
// counted in UTF-16 units use this, never wstring::size().
std::size_t Utf16Length(const std::wstring& wide) noexcept;

// `units` little-endian UTF-16 units at `bytes` (2 * units bytes) as the platform's wide text:
// UTF-16 itself on Windows, UTF-32 on the host build, where each surrogate pair becomes one code
// point. A lone surrogate is kept as it is, for the strict conversions to refuse.
std::wstring WideFromUtf16Le(const std::uint8_t* bytes, std::size_t units);

// Appends `wide` as little-endian UTF-16 units (a code point above U+FFFF, which only a UTF-32
// wide text holds, as its surrogate pair), with no terminator.
void AppendUtf16Le(std::vector<std::uint8_t>& out, const std::wstring& wide);

// True when `utf8` is well-formed UTF-8 (an empty text is well-formed).
bool IsValidUtf8(const std::string& utf8) noexcept;

}  // namespace Quillbay
