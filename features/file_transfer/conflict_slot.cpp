#include "features/file_transfer/conflict_slot.h"

#include <chrono>

#include "components/files/protocol/file_transfer_id.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;

constexpr auto kChoiceWait = 30min;
// The cancel flag is set without this slot's mutex, so the wait looks at it in slices.
constexpr auto kCancelCheck = 50ms;

}  // namespace

std::optional<FileConflictRequest> ConflictSlot::PendingConflict() const {
  std::lock_guard lock(mutex);
  return request;
}

bool ConflictSlot::ResolveConflict(const std::string& requestId,
                                   const FileConflictDecision& answer) {
  {
    std::lock_guard lock(mutex);
    if (!request || request->requestId != requestId || decided) return false;
    if (answer.choice == ConflictChoice::kReplace && !request->replaceAllowed) return false;
    decision = answer;
    decided = true;
  }
  condition.notify_all();
  return true;
}

Result<FileConflictDecision> ConflictSlot::WaitForConflictChoice(FileConflictRequest& question,
                                                                 const std::atomic<bool>& cancel,
                                                                 TransferClock& clock) {
  std::unique_lock lock(mutex);
  question.requestId = FileTransferIdToHex(NewTransferId());
  request = question;
  decided = false;
  const auto deadline = clock.Now() + kChoiceWait;
  std::optional<Error> error;
  while (!decided) {
    if (cancel) {
      error = Error(ErrorCode::kCancelled, "transfer cancelled");
      break;
    }
    const auto now = clock.Now();
    if (now >= deadline) {
      error = Error(ErrorCode::kTimedOut, "conflict choice timed out");
      break;
    }
    clock.WaitUntil(condition, lock, std::min(deadline, now + kCancelCheck));
  }
  if (!error && cancel) error = Error(ErrorCode::kCancelled, "transfer cancelled");
  request.reset();
  decided = false;
  if (error) return std::move(*error);
  return decision;
}

}  // namespace Quillbay::Components::Files
