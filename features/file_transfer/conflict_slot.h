#pragma once
// The one open question of a manager's destination job about a name that is already taken,
// and the user's answer. The job's thread publishes the question and waits; the UI thread
// reads it and answers. One mutex guards the question, the answer and the decided flag.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "components/files/protocol/file_transfer_result.h"
#include "components/files/transfer/file_conflict.h"
#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files {

class ConflictSlot {
 public:
  ConflictSlot() = default;
  ConflictSlot(const ConflictSlot&) = delete;
  ConflictSlot& operator=(const ConflictSlot&) = delete;

  // A copy of the open question, if any.
  std::optional<FileConflictRequest> PendingConflict() const;
  // Takes the answer only while a question is open, `requestId` names it, nobody answered it
  // yet, and the answer is not Replace for a question that does not allow replacing; false
  // (and nothing changes) otherwise: a second click, a stale question or a refused Replace.
  bool ResolveConflict(const std::string& requestId, const FileConflictDecision& decision);

  // On the job's thread: gives `request` a new id, publishes it, and waits up to 30 minutes
  // for the answer, looking at `cancel` at least every 50 ms. Error 12 once cancelled (also
  // after an answer came), 10 at the deadline. The question is withdrawn whatever the outcome.
  Result<FileConflictDecision> WaitForConflictChoice(FileConflictRequest& request,
                                                     const std::atomic<bool>& cancel,
                                                     TransferClock& clock);

 private:
  mutable std::mutex mutex;  // Guards request, decision and decided.
  std::condition_variable condition;
  std::optional<FileConflictRequest> request;
  FileConflictDecision decision;
  bool decided = false;
};

}  // namespace Quillbay::Components::Files
