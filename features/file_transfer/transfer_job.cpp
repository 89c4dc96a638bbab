#include "features/file_transfer/transfer_job.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;

constexpr auto kReplyWait = 30s;
// The result of a transfer with nothing to delete comes at once; the rest is for a Cut.
constexpr auto kResultWait = 60s;
constexpr auto kResultWaitPerEntry = 50ms;
constexpr std::uint64_t kResultWaitBytesPerSecond = 1ull << 20;
// However long the destination holds, the source gives up this long after it began waiting.
constexpr auto kLongestAckWait = 30min;

}  // namespace

TransferJob::~TransferJob() {
  Cancel();
  if (worker.joinable()) worker.join();
}

std::shared_ptr<TransferJob> TransferJob::ForSource(const FileTransferPacket& request,
                                                    bool offerCut, std::uint64_t session,
                                                    std::function<void()> touchActivity,
                                                    TimePoint now) {
  auto job = std::make_shared<TransferJob>(now);
  job->request = request;
  job->request.operation = offerCut ? 1 : 0;
  job->transferIdText = FileTransferIdToHex(request.transferId);
  job->session = session;
  job->touchActivity = std::move(touchActivity);
  return job;
}

bool TransferJob::DeliverAck(const FileTransferPacket& packet) { return Deliver(ack, packet); }

bool TransferJob::DeliverResult(const FileTransferPacket& packet) {
  return Deliver(result, packet);
}

bool TransferJob::Deliver(std::optional<FileTransferPacket>& slot,
                          const FileTransferPacket& packet) {
  {
    std::lock_guard lock(replyMutex);
    if (slot) return false;
    slot = packet;
  }
  replyCondition.notify_all();
  return true;
}

void TransferJob::ExtendAckDeadline(TimePoint until) {
  {
    std::lock_guard lock(replyMutex);
    ackDeadline = until;
  }
  replyCondition.notify_all();
}

void TransferJob::Cancel() {
  cancel = true;
  Wake();
}

FileTransferPacket TransferJob::RequestCopy() {
  std::lock_guard lock(replyMutex);
  return request;
}

void TransferJob::Wake() {
  // Taking the mutex once orders the wake after a waiter's last look at its flags, which it
  // takes under the mutex; otherwise a flag set just then could wake nobody.
  { std::lock_guard lock(replyMutex); }
  replyCondition.notify_all();
}

std::chrono::steady_clock::duration ResultWaitFor(std::uint32_t entries, std::uint64_t bytes) {
  return kResultWait + entries * kResultWaitPerEntry +
         std::chrono::seconds(bytes / kResultWaitBytesPerSecond);
}

Result<FileTransferPacket> WaitForReply(TransferJob& job, bool result, TransferClock& clock) {
  std::unique_lock lock(job.replyMutex);
  const TransferJob::TimePoint start = clock.Now();
  const std::optional<FileTransferPacket>& slot = result ? job.result : job.ack;
  while (!job.cancel && !slot) {
    // Read again after every wake, so that each hold moves the deadline.
    const TransferJob::TimePoint deadline =
        result ? start + job.resultWait
               : std::min(std::max(start + kReplyWait, job.ackDeadline), start + kLongestAckWait);
    if (clock.Now() >= deadline) {
      return Error(ErrorCode::kTimedOut, result ? "RESULT timeout; destination retained"
                                                : "ACK timeout; source retained");
    }
    clock.WaitUntil(job.replyCondition, lock, deadline);
  }
  if (job.cancel) return Error(ErrorCode::kCancelled, "transfer cancelled");
  return *slot;
}

}  // namespace Quillbay::Components::Files
