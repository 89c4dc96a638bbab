#pragma once
// Reading one field of the event lines that consoles and the tests' helper programs print: a
// word, then space-separated name=value fields ("ready port=15040 id=quillbay-clipboard-...").

#include <string>

namespace Quillbay::Testing {

// The value of `name=` in `line`, up to the next space; free text (a console's text=, a
// discovered service's txt=) may hold spaces, comes last and runs to the end of the line.
// Empty when the line has no such field.
inline std::string LineField(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 2;
  if (name == "text" || name == "txt") return line.substr(from);
  return line.substr(from, line.find(' ', from) - from);
}

}  // namespace Quillbay::Testing
