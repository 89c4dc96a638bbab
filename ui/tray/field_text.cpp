#include "ui/tray/field_text.h"

#include <cstdint>

namespace Quillbay::UI {
namespace {

struct Step {
  std::size_t units;  // UTF-16 units of the character at the index.
  std::size_t chars;  // wchar_t elements it takes.
};

// A code point above U+FFFF is one wchar_t on the host build (UTF-32) and a surrogate pair on
// Windows; either way it takes two UTF-16 units and must stay whole. A lone surrogate counts
// as one unit.
Step StepAt(const std::wstring& text, std::size_t index) {
  const std::uint32_t c = static_cast<std::uint32_t>(text[index]) & 0x1FFFFF;
  if (c > 0xFFFF) return {2, 1};
  if (c >= 0xD800 && c <= 0xDBFF && index + 1 < text.size()) {
    const std::uint32_t next = static_cast<std::uint32_t>(text[index + 1]) & 0x1FFFFF;
    if (next >= 0xDC00 && next <= 0xDFFF) return {2, 2};
  }
  return {1, 1};
}

}  // namespace

std::wstring TruncateToUtf16Units(const std::wstring& text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const Step step = StepAt(text, index);
    if (units + step.units > maxUnits) break;
    units += step.units;
    index += step.chars;
  }
  return text.substr(0, index);
}

}  // namespace Quillbay::UI
