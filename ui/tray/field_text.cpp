#include "ui/tray/field_text.h"

#include <cstdint>

namespace Quillbay::UI {
namespace {

// UTF-16 units of one wchar_t: a code point above U+FFFF takes two on the host build (UTF-32);
// on Windows a lone high surrogate counts as the first of a pair that must stay whole.
std::size_t UnitsOf(const std::wstring& text, std::size_t index) {
  const auto c = static_cast<std::uint32_t>(text[index]);
  if (c > 0xFFFF) return 2;
  if (c >= 0xD800 && c <= 0xDBFF && index + 1 < text.size()) {
    const auto next = static_cast<std::uint32_t>(text[index + 1]);
    if (next >= 0xDC00 && next <= 0xDFFF) return 2;
  }
  return 1;
}

}  // namespace

std::wstring TruncateToUtf16Units(const std::wstring& text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const std::size_t step = UnitsOf(text, index);
    if (units + step > maxUnits) break;
    units += step;
    // A pair stored as two wchar_t (Windows) advances over both.
    index += (step == 2 && static_cast<std::uint32_t>(text[index]) <= 0xFFFF) ? 2 : 1;
  }
  return text.substr(0, index);
}

}  // namespace Quillbay::UI
