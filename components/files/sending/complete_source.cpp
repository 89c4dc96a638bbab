// FileTransferSession::CompleteSource: the answer to the destination's confirmation, and for a
// Cut the deletion of what it took, through the handles held since the scan.
#include <functional>
#include <string>
#include <utility>

#include "components/files/handles/file_system_error.h"
#include "components/files/hashing/hash_file.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/sending/source_completion_plan.h"
#include "components/files/system/file_information.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

// The Cut's limit on a stall: it passes only when no step was done for kCutStallLimit.
class StallDeadline {
 public:
  explicit StallDeadline(std::function<Clock::time_point()> now)
      : now(now ? std::move(now) : Clock::now), due(this->now() + kCutStallLimit) {}
  void Progressed() { due = now() + kCutStallLimit; }
  bool Passed() const { return now() > due; }

 private:
  const std::function<Clock::time_point()> now;
  Clock::time_point due;
};

// Every file to be deleted must still hold exactly what was sent; checked for all of them
// before the first deletion, so a failure deletes nothing. A file whose hold kept every writer
// out since it was hashed is only checked for its size and time; any other is read again.
Result<void> ValidateCutSources(const FileTransferSession::Impl& state,
                                const std::vector<bool>& retained, const std::atomic<bool>& cancel,
                                StallDeadline& deadline) {
  const bool held = SourceHoldForbidsWriting();
  for (std::size_t index = 0; index < state.entries.size(); ++index) {
    const FileTransferSession::Entry& entry = state.entries[index];
    if (entry.packet.kind != EntryKind::kFile || retained[index]) continue;
    if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
    if (deadline.Passed()) return Error(ErrorCode::kTimedOut, "Cut validation timed out");
    const Error changed(ErrorCode::kSourceChanged, "Cut source changed");
    Result<std::uint64_t> size = QueryFileSize(entry.handle);
    if (size.error) return std::move(*size.error);
    if (*size.value != entry.packet.size) return changed;
    if (held) {
      Result<FileInformation> facts = QueryFileInformation(entry.handle);
      if (facts.error) return std::move(*facts.error);
      if (facts.value->lastWriteTime != entry.lastWriteTime) return changed;
    } else {
      if (state.beforeCutRereadForTesting) state.beforeCutRereadForTesting(index);
      Result<Sha256Digest> digest = HashFile(
          entry.handle, cancel, [&deadline] { return deadline.Passed(); },
          [&deadline](std::size_t) { deadline.Progressed(); });
      if (digest.error) {
        if (digest.error->code == ErrorCode::kTimedOut) {
          return Error(ErrorCode::kTimedOut, "Cut validation timed out");
        }
        return std::move(*digest.error);
      }
      if (*digest.value != entry.sha256) return changed;
    }
    deadline.Progressed();
  }
  return {};
}

// Children before their folders. An entry that cannot be deleted stays, and so do the folders
// above it (a folder that is not empty cannot go); the first failure is kept.
CutOutcome DeleteCutSources(FileTransferSession::Impl& state, const std::vector<bool>& retained,
                            const std::string& transfer, const std::atomic<bool>& cancel,
                            StallDeadline& deadline) {
  CutOutcome outcome;
  const auto fail = [&outcome](std::uint16_t code, std::string message) {
    if (outcome.failureCode) return;
    outcome.failureCode = code;
    outcome.failureMessage = std::move(message);
  };
  for (std::size_t index = state.entries.size(); index-- > 0;) {
    if (retained[index]) continue;
    if (cancel.load()) {
      fail(ErrorCode::kCancelled, "transfer cancelled");
      break;
    }
    if (deadline.Passed()) {
      fail(ErrorCode::kTimedOut, "Cut deletion timed out");
      break;
    }
    FileTransferSession::Entry& entry = state.entries[index];
    const std::string which =
        "entry=" + std::to_string(entry.packet.entry) + " transfer=" + transfer;
    if (!MarkDeleteOnClose(entry.handle)) {
      const Error error = MakeLastFileSystemError("delete Cut source");
      fail(error.code, error.message);
      LogFileTransfer("Cut retained " + which);
      continue;
    }
    LogFileTransfer("Cut deleted " + which);
    outcome.deletedAny = true;
    if (entry.packet.kind == EntryKind::kFile) ++outcome.filesDeleted;
    // The item goes with its last handle, so exactly the object scanned and sent is removed,
    // whatever its path names by now.
    entry.handle.Close();
    deadline.Progressed();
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

  const std::string transfer = FileTransferIdToHex(packet.transferId);
  StallDeadline deadline(state.cutClockForTesting);
  CutOutcome outcome;
  Result<void> valid = ValidateCutSources(state, *retained.value, cancel, deadline);
  if (valid.error) {
    outcome.failureCode = valid.error->code;
    outcome.failureMessage = valid.error->message;
  } else {
    outcome = DeleteCutSources(state, *retained.value, transfer, cancel, deadline);
  }
  // The answer carries only the code: the reason in full stays in this computer's log.
  if (outcome.failureCode) {
    LogFileTransfer(
        "Cut incomplete transfer=" + transfer + " protocolError=" +
            std::to_string(*outcome.failureCode) + " reason=\"" + outcome.failureMessage + "\"",
        *outcome.failureCode == ErrorCode::kCancelled ? Network::kLogInfo : Network::kLogError);
  }
  return BuildSourceResult(std::move(packet), true, outcome, skipped.size());
}

}  // namespace Quillbay::Components::Files
