// FileTransferSession::CompleteSource: the answer to the destination's confirmation, and for a
// Cut the deletion of what it took, through the handles held since the scan.
#include "components/files/handles/file_system_error.h"
#include "components/files/hashing/hash_file.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/sending/source_completion_plan.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/file_information.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

// Every file to be deleted must still hold exactly what was sent; checked for all of them
// before the first deletion, so a failure deletes nothing.
Result<void> ValidateCutSources(const FileTransferSession::Impl& state,
                                const std::vector<bool>& retained, const std::atomic<bool>& cancel,
                                Clock::time_point deadline) {
  for (std::size_t index = 0; index < state.entries.size(); ++index) {
    const FileTransferSession::Entry& entry = state.entries[index];
    if (entry.packet.kind != EntryKind::kFile || retained[index]) continue;
    if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
    if (Clock::now() > deadline) return Error(ErrorCode::kTimedOut, "Cut validation timed out");
    Result<std::uint64_t> size = QueryFileSize(entry.handle);
    if (size.error) return std::move(*size.error);
    Result<Sha256Digest> digest = HashFile(entry.handle, cancel, deadline);
    if (digest.error) return std::move(*digest.error);
    if (*size.value != entry.packet.size || *digest.value != entry.sha256) {
      return Error(ErrorCode::kSourceChanged, "Cut source changed");
    }
  }
  return {};
}

// Children before their folders. An entry that cannot be deleted stays, and so do the folders
// above it (a folder that is not empty cannot go); the first failure's code is kept.
CutOutcome DeleteCutSources(FileTransferSession::Impl& state, const std::vector<bool>& retained,
                            const std::string& transfer, const std::atomic<bool>& cancel,
                            Clock::time_point deadline) {
  CutOutcome outcome;
  for (std::size_t index = state.entries.size(); index-- > 0;) {
    if (retained[index]) continue;
    if (cancel.load()) {
      outcome.failureCode = ErrorCode::kCancelled;
      break;
    }
    if (Clock::now() > deadline) {
      outcome.failureCode = ErrorCode::kTimedOut;
      break;
    }
    FileTransferSession::Entry& entry = state.entries[index];
    const std::string which =
        "entry=" + std::to_string(entry.packet.entry) + " transfer=" + transfer;
    if (!MarkDeleteOnClose(entry.handle)) {
      if (!outcome.failureCode) outcome.failureCode = MapWin32Error(LastFileSystemError());
      LogFileTransfer("Cut retained " + which);
      continue;
    }
    LogFileTransfer("Cut deleted " + which);
    outcome.deletedAny = true;
    if (entry.packet.kind == EntryKind::kFile) ++outcome.filesDeleted;
    // The item goes with its last handle, so exactly the object scanned and sent is removed,
    // whatever its path names by now.
    entry.handle.Close();
  }
  return outcome;
}

}  // namespace

Result<FileTransferPacket> FileTransferSession::CompleteSource(
    FileTransferPacket packet, bool isCut, const std::atomic<bool>& cancel,
    const std::vector<std::uint32_t>& skipped) {
  Impl& state = *impl;
  // Never twice: a second completion must not delete anything again.
  if (state.sent == 0 || state.completed != 0) {
    return Error(ErrorCode::kProtocolViolation, "duplicate or premature source completion");
  }
  std::vector<ManifestItem> manifest;
  manifest.reserve(state.entries.size());
  for (const Entry& entry : state.entries) {
    manifest.push_back({entry.packet.text, entry.packet.kind == EntryKind::kDirectory});
  }
  Result<std::vector<bool>> retained = PlanSourceRetention(manifest, skipped);
  if (retained.error) return std::move(*retained.error);
  state.completed = 1;
  if (!isCut) return BuildSourceResult(std::move(packet), false, {}, skipped.size());

  const Clock::time_point deadline = Clock::now() + kCutTimeLimit;
  CutOutcome outcome;
  Result<void> valid = ValidateCutSources(state, *retained.value, cancel, deadline);
  if (valid.error) {
    outcome.failureCode = valid.error->code;
  } else {
    outcome = DeleteCutSources(state, *retained.value, FileTransferIdToHex(packet.transferId),
                               cancel, deadline);
  }
  return BuildSourceResult(std::move(packet), true, outcome, skipped.size());
}

}  // namespace Quillbay::Components::Files
