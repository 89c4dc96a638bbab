#pragma once
// The last stage of a receive: every received, verified and staged entry moved to its final
// name in the destination, in manifest order, so that a folder is in place (or known to be
// skipped) before what it holds. A folder merges into an existing folder of its name; any other
// taken name is put to the conflict callback: Replace (a file over a file only; the existing
// file is kept under a backup name until the new one is in place, and put back when that
// fails), Skip (a folder with everything below it), Rename (the first free four-digit suffix
// that no other entry of the manifest uses) or Cancel, once or for all remaining clashes.

#include <atomic>
#include <string>
#include <unordered_set>

#include "components/files/commit/commit_destination.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/transfer/file_conflict.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {

// How long the commit may take from its start: with a conflict callback, time for the user to
// decide; without one, a commit that makes no progress for this long is stuck.
inline constexpr std::chrono::seconds kCommitWithChoicesLimit{1800};
inline constexpr std::chrono::seconds kCommitLimit{30};

struct CommitInput {
  const FileTransferPacket& ready;  // The transfer's FRDY: its id names the transfer.
  std::wstring destination;         // The destination folder, absolute.
  // The name key of every relative path of the manifest: names a Rename must leave alone.
  const std::unordered_set<std::wstring>& manifestKeys;
  const std::atomic<bool>& cancel;
  const FileConflictCallback& conflict;  // May be empty: then a taken name fails with 6.
};

// Commits every entry of `session` through `destination`. Skipped entries go to the session's
// skipped list, committed ones count in its committed field, and each is logged. Every error
// ends the stage, its message followed by "; committed entries=" and the count; entries
// committed before it stay, the others stay staged.
Result<void> CommitEntries(FileTransferSession::Impl& session, const CommitInput& input,
                           CommitDestination& destination);

}  // namespace Quillbay::Components::Files
