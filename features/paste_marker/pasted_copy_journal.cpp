/*
 * Turns each change to the list into a load through Entries, an edit in memory and a full rewrite
 * through Write, so of two overlapping changes one would be lost. The object holds only the file's
 * path, which lets separate short-lived instances work on the same list.
 */
#include "features/paste_marker/pasted_copy_journal.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/path_text.h"
#include "components/stores/wide_path.h"

namespace Quillbay::Components::Files {

PastedCopyJournal::PastedCopyJournal(const std::wstring& folder)
    : file(JoinPath(folder, std::wstring(kPastedCopyJournalName))) {}

void PastedCopyJournal::Add(const std::wstring& copy) const {
  std::vector<std::wstring> entries = Entries();
  // The match is exact, so spellings that differ only in case make two entries.
  if (std::find(entries.begin(), entries.end(), copy) != entries.end()) return;
  entries.push_back(copy);
  Write(entries);
}

void PastedCopyJournal::Remove(const std::wstring& copy) const {
  std::vector<std::wstring> entries = Entries();
  const auto gone = std::remove(entries.begin(), entries.end(), copy);
  if (gone == entries.end()) return;
  entries.erase(gone, entries.end());
  if (entries.empty()) {
    Clear();
  } else {
    Write(entries);
  }
}

std::vector<std::wstring> PastedCopyJournal::Entries() const {
  std::vector<std::wstring> entries;
  // A file that is missing or cannot be opened ends the loop at once and gives an empty list.
  std::ifstream stream(PathFromWide(file), std::ios::binary);
  for (std::string line; std::getline(stream, line);) {
    const std::wstring path = Utf8ToUtf16(line);
    // Blank lines are skipped, so no caller gets an empty path.
    if (!path.empty()) entries.push_back(path);
  }
  return entries;
}

void PastedCopyJournal::Clear() const {
  std::error_code ignored;
  std::filesystem::remove(PathFromWide(file), ignored);
}

void PastedCopyJournal::Write(const std::vector<std::wstring>& entries) const {
  std::ofstream stream(PathFromWide(file), std::ios::binary | std::ios::trunc);
  for (const std::wstring& entry : entries) stream << Utf16ToUtf8(entry) << '\n';
  stream.flush();
}

}  // namespace Quillbay::Components::Files
