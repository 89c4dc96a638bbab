#pragma once
// Strict UTF-8 <-> UTF-16 conversions for the file-transfer code: invalid input is refused,
// never replaced, and texts beyond kMaxConvertedUnits are refused as well, so that a peer
// cannot make us convert an unbounded text. On the host build the wide text is UTF-32;
// the limit is still counted in UTF-16 units there.

#include <cstddef>
#include <string>

namespace Quillbay::Components::Files {

inline constexpr std::size_t kMaxConvertedUnits = 1048576;

// Empty for an empty input, an input longer than kMaxConvertedUnits bytes, or invalid UTF-8.
std::wstring Utf8ToUtf16(const std::string& utf8);

// Empty for an empty input, one longer than kMaxConvertedUnits UTF-16 units, or an unpaired
// surrogate.
std::string Utf16ToUtf8(const std::wstring& wide);

}  // namespace Quillbay::Components::Files
