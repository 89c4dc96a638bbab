#pragma once
// Where recognised pastes left their marker copies, written down beside the fixed marker
// ("QuillbayClipboard.pastes", one UTF-8 path a line) until each copy is deleted, so that a
// process that ends before it deletes them (a crash, a kill, a lost power) has the next one
// remove them, as a receive removes the staging folders of dead receives. Every operation
// reads or rewrites the whole file, which holds a few lines at most. Callers hold
// FixedMarkerUsers' lock, which orders the managers of a process; one process uses a
// temporary folder at a time.

#include <string>
#include <string_view>
#include <vector>

namespace Quillbay::Components::Files {

inline constexpr std::wstring_view kPastedCopyJournalName = L"QuillbayClipboard.pastes";

class PastedCopyJournal {
 public:
  // The journal in the marker's folder `folder`.
  explicit PastedCopyJournal(const std::wstring& folder);

  // Best effort: a journal that cannot be written only loses the chance to sweep later.
  void Add(const std::wstring& copy) const;
  void Remove(const std::wstring& copy) const;
  std::vector<std::wstring> Entries() const;
  // Deletes the journal's file.
  void Clear() const;

 private:
  void Write(const std::vector<std::wstring>& entries) const;

  const std::wstring file;
};

}  // namespace Quillbay::Components::Files
