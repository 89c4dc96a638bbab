#pragma once
// Builds symbolic-link reparse data field by field, for the parser's tests and fuzz test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/files/links/reparse_data.h"

namespace Quillbay::Components::Files {

struct ReparseBytes {
  std::uint32_t tag = kSymbolicLinkReparseTag;
  std::uint32_t flags = kSymbolicLinkRelativeFlag;
  std::u16string substitute;
  std::u16string print;
  bool printFirst = false;
  std::optional<std::uint16_t> offsetOverride;  // Of the substitute name, in bytes.
  std::optional<std::uint16_t> lengthOverride;

  std::vector<std::uint8_t> Build() const {
    std::u16string names = printFirst ? print + substitute : substitute + print;
    const std::size_t offset = printFirst ? print.size() * 2 : 0;
    const std::size_t printOffset = printFirst ? 0 : substitute.size() * 2;
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
      for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(tag, 4);
    put(static_cast<std::uint32_t>(12 + names.size() * 2), 2);
    put(0, 2);
    put(offsetOverride.value_or(static_cast<std::uint16_t>(offset)), 2);
    put(lengthOverride.value_or(static_cast<std::uint16_t>(substitute.size() * 2)), 2);
    put(static_cast<std::uint32_t>(printOffset), 2);
    put(static_cast<std::uint32_t>(print.size() * 2), 2);
    put(flags, 4);
    for (const char16_t unit : names) put(unit, 2);
    return bytes;
  }
};

}  // namespace Quillbay::Components::Files
