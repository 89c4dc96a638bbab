#pragma once
// The quoted strings of the program's small text files: a double quote, the bytes with each
// double quote and backslash preceded by a backslash, a double quote. A reader takes a
// backslash as "the next byte is literal", whatever that byte is.
//
// The record files (pairings, the host build's registry values) are read as
// white-space-separated fields, each a quoted string or, failing a leading quote, a run of
// bytes up to the next white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Quillbay::Components {

void AppendQuoted(std::string& out, std::string_view value);

// Reads the quoted string that starts at text[at]; on success `at` is just past its closing
// quote. False, with `at` and `value` unspecified, when text[at] is not a quote or the string
// is not closed.
bool ReadQuoted(std::string_view text, std::size_t& at, std::string& value);

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool IsFieldSpace(char c);

// Skips white space, then reads one field. False at the end of the text or for a quoted
// string that is not closed.
bool ReadField(std::string_view text, std::size_t& at, std::string& value);

struct FieldRecords {
  std::vector<std::vector<std::string>> records;  // Each holds exactly the fields asked for.
  // From the start of the first record that could not be read to the end; empty when every
  // record was read. Rewriters keep it so that nothing they cannot read is lost.
  std::string_view unreadTail;
};

// Reads records of `fieldsPerRecord` fields until the text ends or a record cannot be read.
FieldRecords ReadFieldRecords(std::string_view text, std::size_t fieldsPerRecord);

}  // namespace Quillbay::Components
