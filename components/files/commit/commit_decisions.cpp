/*
 * Plain string work, flag tests and two tables keyed by folder name, with no I/O. A commit run
 * splits an entry's path, looks its parent up here, and records what became of each folder so that
 * later entries find it. A folder must therefore be recorded before its children are looked up.
 */
#include "components/files/commit/commit_decisions.h"

#include <cstdio>

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {

RelativePathParts SplitRelativePath(const std::string& relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  if (slash == std::string::npos) return {{}, relativePath};
  // "a/b/c.txt" gives "a/b" and "c.txt"; the slash itself goes to neither part.
  return {relativePath.substr(0, slash), relativePath.substr(slash + 1)};
}

std::string RenameCandidateLeaf(const std::string& leaf, bool isFolder, std::uint32_t n) {
  char digits[16];
  // Four digits is a minimum width, not a limit: 7 gives "0007", 10000 gives "10000". The buffer
  // holds the ten digits of the largest 32-bit value and the terminator.
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(n));
  // As std::filesystem::path splits a file name: the extension starts at the last dot, unless
  // that dot begins the name.
  const std::size_t dot = isFolder ? std::string::npos : leaf.rfind('.');
  if (dot == std::string::npos || dot == 0) return leaf + digits;
  return leaf.substr(0, dot) + digits + leaf.substr(dot);
}

bool ReplaceAllowed(bool existingIsFolder, std::uint8_t incomingKind) {
  return !existingIsFolder && incomingKind == EntryKind::kFile;
}

bool UsesRememberedDecision(const std::optional<FileConflictDecision>& remembered,
                            bool replaceAllowed) {
  return remembered && (remembered->choice != ConflictChoice::kReplace || replaceAllowed);
}

bool KeepsForRemainingClashes(const FileConflictDecision& decision) {
  return (decision.applyToAll & 0xFF) != 0 && decision.choice != ConflictChoice::kCancel;
}

void FolderPlacement::RecordCommittedFolder(const std::wstring& key, std::wstring path) {
  committedFolders[key] = std::move(path);
}

void FolderPlacement::RecordSkippedFolder(const std::wstring& key) { skippedFolders.insert(key); }

bool FolderPlacement::IsSkipped(const std::wstring& parentKey) const {
  // A top-level entry has no parent that could take it out.
  return !parentKey.empty() && skippedFolders.contains(parentKey);
}

std::optional<std::wstring> FolderPlacement::FolderFor(const std::wstring& parentKey) const {
  if (parentKey.empty()) return destination;
  const auto found = committedFolders.find(parentKey);
  if (found == committedFolders.end()) return std::nullopt;
  return found->second;
}

}  // namespace Quillbay::Components::Files
