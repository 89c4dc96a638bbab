#pragma once
// What the receiver's commit stage asks of the destination, so that its decisions run the same
// against the file system (FileSystemDestination) and against a scripted fake in tests. One
// object per commit, on the receiving job's thread; it pins at most one existing item at a
// time, and lets it go in Unpin or when it is destroyed.

#include <chrono>
#include <string>

#include "components/files/protocol/file_transfer_result.h"
#include "components/files/transfer/file_transfer_session.h"

namespace Quillbay::Components::Files {

class CommitDestination {
 public:
  using Clock = std::chrono::steady_clock;

  // What a name of the destination holds.
  enum class Presence { kAbsent, kFolder, kOther };

  virtual ~CommitDestination() = default;

  // What stands at `path` (a link is not followed). A missing item or folder on the way is
  // kAbsent; any other failure is `label` with the Windows error.
  virtual Result<Presence> Probe(const std::wstring& path, const char* label) = 0;

  // InstallEntry: creates the folder of a folder entry, or moves a staged file or link, at
  // `path`. A name taken meanwhile fails with 6 and leaves the entry staged.
  virtual Result<void> Install(FileTransferSession::Entry& entry, const std::wstring& path) = 0;

  // Holds the existing folder at `path`, which a folder entry merges into, in the entry.
  virtual Result<void> Merge(FileTransferSession::Entry& entry, const std::wstring& path) = 0;

  // Pins the existing item at `path` (a folder when `isFolder`) while its clash is resolved:
  // others may read it but not write, rename or delete it, so that a Replace acts on exactly
  // the item the user was shown. With `forReplace` the pin may also move and delete it.
  virtual Result<void> Pin(const std::wstring& path, bool isFolder, bool forReplace) = 0;

  // Moves the pinned item to `path` without overwriting (the backup of a Replace, and its way
  // back); a failure is described with `description` in the session's rename record.
  virtual Result<void> MovePinned(const std::wstring& path, const std::string& description) = 0;

  // Marks the pinned item to go when it is let go; false when that cannot be done.
  virtual bool DeletePinnedOnRelease() = 0;

  // Notes, before a Replace moves the original at `originalPath` (from the destination, "/"
  // between components) to the backup `backupName` next to it, where the original was: should
  // this receive die before the Replace ends, a later one settles the backup from the note
  // (stale_staging.h). Best effort: a note that cannot be made only loses that.
  virtual void NoteBackup(const std::wstring& backupName, const std::string& originalPath) = 0;

  // Lets go of the pinned item, if any, and then of the backup's note.
  virtual void Unpin() = 0;

  // The commit's clock, for its deadline.
  virtual Clock::time_point Now() = 0;
};

}  // namespace Quillbay::Components::Files
