#include "components/stores/quoted_text.h"

namespace Quillbay::Components {

void AppendQuoted(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

bool ReadQuoted(std::string_view text, std::size_t& at, std::string& value) {
  if (at >= text.size() || text[at] != '"') return false;
  value.clear();
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      at = i + 1;
      return true;
    }
    if (c == '\\') {
      if (++i == text.size()) return false;
      c = text[i];
    }
    value += c;
  }
  return false;
}

bool IsFieldSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ReadField(std::string_view text, std::size_t& at, std::string& value) {
  while (at < text.size() && IsFieldSpace(text[at])) ++at;
  if (at >= text.size()) return false;
  if (text[at] == '"') return ReadQuoted(text, at, value);
  const std::size_t start = at;
  while (at < text.size() && !IsFieldSpace(text[at])) ++at;
  value.assign(text.substr(start, at - start));
  return true;
}

FieldRecords ReadFieldRecords(std::string_view text, std::size_t fieldsPerRecord) {
  FieldRecords result;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && IsFieldSpace(text[at])) ++at;
    if (at >= text.size()) break;
    const std::size_t recordStart = at;
    std::vector<std::string> fields(fieldsPerRecord);
    bool complete = true;
    for (std::string& field : fields) {
      if (!ReadField(text, at, field)) {
        complete = false;
        break;
      }
    }
    if (!complete) {
      result.unreadTail = text.substr(recordStart);
      break;
    }
    result.records.push_back(std::move(fields));
  }
  return result;
}

}  // namespace Quillbay::Components
