#pragma once
// Reading what the tests' helper programs print: one "name=value" line per fact.

#include <map>
#include <sstream>
#include <string>

namespace Quillbay::Testing {

// The "name=value" lines of `output`, a Windows program's carriage returns dropped. Log lines,
// which begin with "[", are not among them.
inline std::map<std::string, std::string> NameValueLines(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals == std::string::npos || line.starts_with("[")) continue;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace Quillbay::Testing
