#pragma once
// Text cut to fit the fixed-size fields of the tray's Shell structures (tooltip 128, balloon
// title 64, balloon text 256 UTF-16 units, terminator included).

#include <cstddef>
#include <string>

namespace Quillbay::UI {

inline constexpr std::size_t kTooltipMaxUnits = 127;
inline constexpr std::size_t kBalloonTitleMaxUnits = 63;
inline constexpr std::size_t kBalloonTextMaxUnits = 255;

// The longest prefix of `text` of at most `maxUnits` UTF-16 units that does not end between
// the two halves of a surrogate pair, which would show as a broken character.
std::wstring TruncateToUtf16Units(const std::wstring& text, std::size_t maxUnits);

}  // namespace Quillbay::UI
