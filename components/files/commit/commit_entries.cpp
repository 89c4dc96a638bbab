/*
 * Walks the session's entries in order and ends each one as committed, skipped or an error that
 * stops the run. CommitOne finds the holding folder from what was recorded for the parent, and
 * Place probes the name and installs or merges. ResolveClash takes over when the name is taken:
 * Decide settles the choice, then Rename or Replace acts on it. The session's stage, entry, path
 * and rename fields follow the work, while the placement and the remembered answer carry results
 * from one entry to later ones.
 */
#include "components/files/commit/commit_entries.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "components/files/commit/commit_decisions.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/relative_path.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/name_key.h"
#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {
namespace {

using Stage = FileTransferSession::Stage;
using Entry = FileTransferSession::Entry;
using Presence = CommitDestination::Presence;

// Attempts per entry and Rename suffixes: "%04u" has room for 0 to 9999.
constexpr std::uint32_t kMaxAttempts = 10000;

// Errors travel in the Result around this, so it tells apart only the two ways an entry can end
// well.
enum class Outcome { kCommitted, kSkipped };

// Where an entry is going: the folder that holds it and the full path of its name there.
struct Target {
  // Stays the same when a Rename changes the path: candidates and the backup are made beside the
  // item that clashed.
  std::wstring folder;
  std::wstring path;
};

// The state of one run over one session. It holds references to the session, the input and the
// destination, so all three must outlive it; CommitEntries sees to that by using it as a temporary
// within a single call.
class CommitRun {
 public:
  CommitRun(FileTransferSession::Impl& session, const CommitInput& input,
            CommitDestination& destination)
      : session(session),
        input(input),
        destination(destination),
        transferHex(FileTransferIdToHex(input.ready.transferId)),
        placement(input.destination) {}

  Result<void> Run() {
    session.stage = Stage::kCommit;
    session.entry = 0;
    session.relativePath.clear();
    // Set once for the whole run, not per entry: with a callback, all questions together share the
    // 1800 seconds.
    deadline = destination.Now() + (input.conflict ? std::chrono::seconds(kCommitWithChoicesLimit)
                                                   : std::chrono::seconds(kCommitLimit));
    for (Entry& entry : session.entries) {
      Result<void> done = CommitOne(entry);
      // The pinned item goes when its entry's handling ends: after a Replace that is the backup.
      destination.Unpin();
      // Looked at only after Unpin, so a failed entry lets go of its pinned item too.
      if (done.error) return done;
    }
    // Reached only when every entry was committed or skipped. After an error the stage stays at
    // the last one set, which tells how far the failing entry got.
    session.received = 1;
    session.stage = Stage::kCommitted;
    return {};
  }

 private:
  Result<void> CommitOne(Entry& entry) {
    session.stage = Stage::kCommit;
    session.entry = entry.packet.entry;
    session.relativePath = entry.packet.text;
    // Emptied for each entry, so that rename text from an earlier one is not taken for this one's.
    session.rename.clear();
    if (input.cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
    // The deadline is read here, before an entry starts, and again after a conflict decision; an
    // install under way is not cut short by it.
    if (destination.Now() > deadline) return Error(ErrorCode::kTimedOut, "commit timed out");

    const RelativePathParts parts = SplitRelativePath(entry.packet.text);
    std::wstring parentKey;
    if (!parts.parent.empty()) {
      // The same function makes the key when a folder is recorded, so "docs/a.txt" finds its
      // parent under the key of "docs".
      Result<std::wstring> key = NormalizedNameKey(parts.parent);
      if (key.error) return std::move(*key.error);
      parentKey = std::move(*key.value);
    }
    // Must come before FolderFor, which knows no place for a child of a skipped folder and would
    // turn that ordinary case into an error.
    if (entry.linkSkipped != 0 || placement.IsSkipped(parentKey)) return RecordSkipped(entry);

    const std::optional<std::wstring> folder = placement.FolderFor(parentKey);
    // A checked manifest has every parent before its children; this is our own bug.
    if (!folder) return Error(ErrorCode::kFailed, "entry parent was not placed");
    Target target{*folder, JoinPath(*folder, Utf8ToUtf16(parts.leaf))};
    Result<Outcome> outcome = Place(entry, parts, target);
    if (outcome.error) return std::move(*outcome.error);
    if (*outcome.value == Outcome::kSkipped) return RecordSkipped(entry);
    return RecordCommitted(entry, target.path);
  }

  // Puts the entry at `target` or, after a Rename, at the name found, which `target` then holds.
  Result<Outcome> Place(Entry& entry, const RelativePathParts& parts, Target& target) {
    // Only a name taken between the probe and the install leads to another pass; every other path
    // returns.
    for (std::uint32_t attempt = 0;; ++attempt) {
      // Each attempt found the name free and then taken again by someone else.
      if (attempt == kMaxAttempts) {
        return Error(ErrorCode::kAlreadyExists, "destination repeatedly changed during commit");
      }
      if (input.cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
      Result<Presence> presence = destination.Probe(target.path, "destination check");
      if (presence.error) return std::move(*presence.error);
      if (*presence.value == Presence::kAbsent) {
        Result<void> installed = destination.Install(entry, target.path);
        if (!installed.error) return Outcome::kCommitted;
        // The next pass probes again, as the newcomer may be a folder to merge into or an item to
        // ask about.
        if (installed.error->code == ErrorCode::kAlreadyExists) continue;
        return std::move(*installed.error);
      }
      const bool existingIsFolder = *presence.value == Presence::kFolder;
      // Folder over folder is no clash: nothing is pinned and nobody is asked. The entry counts as
      // committed, and its children go into the existing folder.
      if (existingIsFolder && entry.packet.kind == EntryKind::kDirectory) {
        Result<void> merged = destination.Merge(entry, target.path);
        if (merged.error) return std::move(*merged.error);
        return Outcome::kCommitted;
      }
      return ResolveClash(entry, parts, target, existingIsFolder);
    }
  }

  Result<Outcome> ResolveClash(Entry& entry, const RelativePathParts& parts, Target& target,
                               bool existingIsFolder) {
    if (!input.conflict) {
      return Error(ErrorCode::kAlreadyExists, "destination name already exists");
    }
    // Needed before the pin, because it decides whether the pin may later move and delete the
    // item. It also tells the callback whether Replace can be offered.
    const bool replaceAllowed = ReplaceAllowed(existingIsFolder, entry.packet.kind);
    Result<void> pinned = destination.Pin(target.path, existingIsFolder, replaceAllowed);
    if (pinned.error) return std::move(*pinned.error);
    Result<FileConflictDecision> decision = Decide(target.path, replaceAllowed);
    // The item is still pinned on this and the later error returns; Run releases it.
    if (decision.error) return std::move(*decision.error);

    Result<void> acted;
    switch (decision.value->choice) {
      case ConflictChoice::kCancel:
        return Error(ErrorCode::kCancelled, "conflict cancelled");
      case ConflictChoice::kSkip:
        // Run calls Unpin again when the entry ends, and then finds nothing left to let go.
        destination.Unpin();
        return Outcome::kSkipped;
      case ConflictChoice::kRename:
        acted = Rename(entry, parts, target);
        break;
      case ConflictChoice::kReplace:
        // The callback may answer Replace even though the request said it was not allowed. That
        // answer is refused here, together with any choice value the switch does not know.
        if (replaceAllowed) {
          acted = Replace(entry, target);
          break;
        }
        [[fallthrough]];
      default:
        return Error(ErrorCode::kInvalidName,
                     "cannot replace a file with a directory or a directory with a file");
    }
    if (acted.error) return std::move(*acted.error);
    return Outcome::kCommitted;
  }

  Result<FileConflictDecision> Decide(const std::wstring& path, bool replaceAllowed) {
    FileConflictDecision decision;
    // A remembered answer skips the callback and leaves the stage as it was. After "Replace all",
    // a file over a file goes straight through, while a file over a folder still asks.
    if (UsesRememberedDecision(remembered, replaceAllowed)) {
      decision = *remembered;
    } else {
      session.stage = Stage::kConflictChoice;
      FileConflictRequest request;
      request.transferId = transferHex;
      request.path = path;
      request.replaceAllowed = replaceAllowed;
      Result<FileConflictDecision> answer = input.conflict(request);
      if (answer.error) return std::move(*answer.error);
      decision = *answer.value;
      // A new answer takes the place of the remembered one only when it is itself meant for all; a
      // one-time answer leaves the old one standing.
      if (KeepsForRemainingClashes(decision)) remembered = decision;
    }
    // The user may have taken long, or cancelled meanwhile.
    if (input.cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
    if (destination.Now() > deadline) {
      return Error(ErrorCode::kTimedOut, "conflict resolution timed out");
    }
    return decision;
  }

  // Tries the numbered names in turn and installs at the first free one. The target changes only
  // on success, so that the caller logs and records the name really used.
  Result<void> Rename(Entry& entry, const RelativePathParts& parts, Target& target) {
    const bool isFolder = entry.packet.kind == EntryKind::kDirectory;
    // If "report0000.txt" exists and "report0001.txt" is in the manifest, the third pass, with n
    // at 2, installs "report0002.txt".
    for (std::uint32_t n = 0; n < kMaxAttempts; ++n) {
      if (input.cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
      const std::string leaf = RenameCandidateLeaf(parts.leaf, isFolder, n);
      const std::string relative = parts.parent.empty() ? leaf : parts.parent + "/" + leaf;
      // The suffix adds four characters, so a name that fitted before may now be too long. The
      // candidates are equally long, so this ends the search instead of trying the next number.
      if (!IsValidRelativePath(relative) || !ComponentsFitFileSystem(relative)) {
        return Error(ErrorCode::kInvalidName, "renamed path exceeds limits");
      }
      Result<std::wstring> key = NormalizedNameKey(relative);
      if (key.error) return std::move(*key.error);
      // Another entry of this transfer will want that name.
      if (input.manifestKeys.contains(*key.value)) continue;
      const std::wstring candidate = JoinPath(target.folder, Utf8ToUtf16(leaf));
      Result<Presence> presence = destination.Probe(candidate, "rename candidate check");
      if (presence.error) return std::move(*presence.error);
      if (*presence.value != Presence::kAbsent) continue;
      Result<void> installed = destination.Install(entry, candidate);
      if (!installed.error) {
        target.path = candidate;
        return {};
      }
      // A candidate taken since its probe just moves the search on to the next number; other
      // failures would not be cured by a new name.
      if (installed.error->code != ErrorCode::kAlreadyExists) return installed;
    }
    return Error(ErrorCode::kAlreadyExists, "all rename suffixes 0000-9999 are occupied");
  }

  // A file over a file. The existing file is never lost: it is deleted once the new one is in
  // place, put back under its name, or left under its backup name with an error that says so.
  Result<void> Replace(Entry& entry, const Target& target) {
    // A fresh id for each Replace keeps backups from sharing a name, even within one transfer.
    const std::wstring backupName =
        L".Quillbay-backup-" + Utf8ToUtf16(FileTransferIdToHex(NewTransferId()));
    const std::wstring backup = JoinPath(target.folder, backupName);
    session.stage = Stage::kBackupOriginal;
    destination.NoteBackup(backupName, FromDestination(target.path));
    Result<void> moved = destination.MovePinned(backup, Description(entry, "backup"));
    // The original has not moved, so there is nothing to put back.
    if (moved.error) {
      return Error(moved.error->code, "backup original: " + moved.error->message);
    }
    // Last look at the cancel flag in a Replace. A cancel here is treated like a failed install,
    // so the original goes back under its name.
    Result<void> installed = input.cancel.load()
                                 ? Result<void>(Error(ErrorCode::kCancelled, "transfer cancelled"))
                                 : destination.Install(entry, target.path);
    if (installed.error) return Restore(entry, target, backup, std::move(*installed.error));
    // This only marks the backup; it goes when Run unpins it. When marking fails, the new file
    // stays in place and the error tells where the original is.
    if (!destination.DeletePinnedOnRelease()) {
      return Error(ErrorCode::kFailed,
                   "replacement installed; original retained at " + Utf16ToUtf8(backup));
    }
    return {};
  }

  // Puts the original back after a failed install. The move does not overwrite, so it fails if
  // someone has taken the name meanwhile, and the original then stays under its backup name.
  Result<void> Restore(const Entry& entry, const Target& target, const std::wstring& backup,
                       Error installFailure) {
    session.stage = Stage::kRestoreOriginal;
    // Copied first, because the move back writes to the same rename record. The final text holds
    // the install's failure followed by the outcome of the restore.
    const std::string failedRename = session.rename;
    Result<void> restored = destination.MovePinned(target.path, Description(entry, "restore"));
    session.rename = failedRename + " restore={" +
                     (restored.error ? restored.error->message : std::string("ok")) + "}";
    // With the original back in place, the caller gets the reason the install failed. Otherwise
    // the place of the backup matters more and replaces that reason.
    if (!restored.error) return installFailure;
    return Error(ErrorCode::kFailed, "original retained for recovery at " + Utf16ToUtf8(backup));
  }

  // `path` below the destination, "/" between its components.
  std::string FromDestination(const std::wstring& path) const {
    // The smaller size keeps substr within the string. With destination "C:\In", the path
    // "C:\In\a\b.txt" leaves "\a\b.txt", which ends as "a/b.txt".
    std::wstring relative = path.substr(std::min(path.size(), input.destination.size()));
    const auto separator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
    while (!relative.empty() && relative.front() == separator) relative.erase(0, 1);
    std::replace(relative.begin(), relative.end(), separator, L'/');
    return Utf16ToUtf8(relative);
  }

  std::string Description(const Entry& entry, const char* operation) const {
    return "transfer=" + transferHex + " entry=" + std::to_string(entry.packet.entry) +
           " operation=" + operation;
  }

  // The start of both result lines: which entry of which transfer.
  std::string ResultLine(const char* result, const Entry& entry) const {
    return std::string("file receive result=") + result + " transfer=" + transferHex +
           " entry=" + std::to_string(entry.packet.entry) + " path=\"" + entry.packet.text +
           "\" kind=" + std::to_string(entry.packet.kind) +
           " fileBytes=" + std::to_string(entry.packet.size);
  }

  Result<void> RecordSkipped(const Entry& entry) {
    session.skipped.push_back(entry.packet.entry);
    if (entry.packet.kind == EntryKind::kDirectory) {
      Result<std::wstring> key = NormalizedNameKey(entry.packet.text);
      if (key.error) return std::move(*key.error);
      // A skipped folder inside a skipped folder is recorded as well. With "a" skipped, "a/b" is
      // recorded in its turn, and "a/b/c.txt" then finds its own parent skipped.
      placement.RecordSkippedFolder(*key.value);
    }
    // A reason already noted on the entry wins over the general one.
    const std::string& reason = entry.linkSkipReason.empty() ? kSkipReason : entry.linkSkipReason;
    LogFileTransfer(ResultLine("skipped", entry) + " reason=\"" + reason + "\"");
    return {};
  }

  Result<void> RecordCommitted(const Entry& entry, const std::wstring& path) {
    if (entry.packet.kind == EntryKind::kDirectory) {
      Result<std::wstring> key = NormalizedNameKey(entry.packet.text);
      if (key.error) return std::move(*key.error);
      // The key comes from the manifest's path but the value is where the folder landed: "docs"
      // renamed to "docs0000" sends "docs/a.txt" into "docs0000".
      placement.RecordCommittedFolder(*key.value, path);
    }
    ++session.committed;
    std::string line = ResultLine("ok", entry) + " destination=\"" + Utf16ToUtf8(path) + "\"";
    // Fixed text: nothing is hashed or flushed here, as files reach this stage already verified.
    if (entry.packet.kind == EntryKind::kFile) line += " hash=ok flush=ok";
    LogFileTransfer(line);
    return {};
  }

  inline static const std::string kSkipReason = "user choice or skipped parent";

  FileTransferSession::Impl& session;
  const CommitInput& input;
  CommitDestination& destination;
  const std::string transferHex;
  FolderPlacement placement;
  std::optional<FileConflictDecision> remembered;  // An answer kept for all remaining clashes.
  // Has no value until Run sets it, before the first entry.
  CommitDestination::Clock::time_point deadline;
};

}  // namespace

Result<void> CommitEntries(FileTransferSession::Impl& session, const CommitInput& input,
                           CommitDestination& destination) {
  // The count lives in the session, so it can still be read for the error text after the run
  // object is gone.
  Result<void> committed = CommitRun(session, input, destination).Run();
  if (committed.error)
    return AppendCommittedEntries(std::move(*committed.error), session.committed);
  return {};
}

}  // namespace Quillbay::Components::Files
