#pragma once
// Counts of a piece of text in a larger one, for tests that read logs and transcripts.

#include <cstddef>
#include <string>

namespace Quillbay::Testing {

// How many times `part` (not empty) occurs in `text`, overlaps included.
inline std::size_t CountOccurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace Quillbay::Testing
