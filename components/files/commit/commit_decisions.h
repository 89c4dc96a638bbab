#pragma once
// The decisions of the receiver's commit that need no file system: where an entry goes (below
// the place its folder was committed to, or nowhere when its folder was skipped), which name a
// Rename tries next, and when a remembered conflict answer applies. The commit stage
// (commit_entries.h) combines them with what it finds at the destination.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "components/files/transfer/file_conflict.h"

namespace Quillbay::Components::Files {

// A relative path cut at its last "/": the parent text (empty for a top-level entry) and the
// leaf name.
struct RelativePathParts {
  std::string parent;
  std::string leaf;
};
RelativePathParts SplitRelativePath(const std::string& relativePath);

// The leaf of Rename candidate `n` (0 to 9999): the stem, `n` in four digits and the extension,
// with no separator: "report.txt" gives "report0000.txt", "archive.tar.gz" "archive.tar0000.gz",
// ".profile" ".profile0000". A folder keeps its whole name as the stem ("v1.2" gives "v1.20000").
std::string RenameCandidateLeaf(const std::string& leaf, bool isFolder, std::uint32_t n);

// Only a file replaces, and only a file is replaced: never a folder, and a link neither.
bool ReplaceAllowed(bool existingIsFolder, std::uint8_t incomingKind);

// Whether the answer kept for all remaining clashes settles this one without asking: any
// choice but Replace does; Replace only where replacing is allowed, so that a folder/file clash
// is put to the user even after "Replace all".
bool UsesRememberedDecision(const std::optional<FileConflictDecision>& remembered,
                            bool replaceAllowed);

// Whether an answer is kept for the remaining clashes: apply-to-all set (its low byte) and a
// choice other than Cancel.
bool KeepsForRemainingClashes(const FileConflictDecision& decision);

// Where the entries of one commit go, by the name keys of their relative paths. A folder that
// was committed (under its own name, a Rename's name, or merged into an existing folder) takes
// its entries along to where it stands; a skipped folder takes them out.
class FolderPlacement {
 public:
  // `destination`: the folder that receives the top-level entries.
  explicit FolderPlacement(std::wstring destination) : destination(std::move(destination)) {}

  void RecordCommittedFolder(const std::wstring& key, std::wstring path);
  void RecordSkippedFolder(const std::wstring& key);

  // Whether the entry whose parent has `parentKey` is skipped with that parent.
  bool IsSkipped(const std::wstring& parentKey) const;
  // The folder that holds the entry whose parent has `parentKey` (empty key: a top-level
  // entry); none when that parent was neither committed nor skipped, which a checked manifest,
  // parents before children, never gives.
  std::optional<std::wstring> FolderFor(const std::wstring& parentKey) const;

 private:
  const std::wstring destination;
  std::unordered_map<std::wstring, std::wstring> committedFolders;  // Key to where it stands.
  std::unordered_set<std::wstring> skippedFolders;
};

}  // namespace Quillbay::Components::Files
