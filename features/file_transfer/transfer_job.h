#pragma once
// One transfer in one direction, as a file-transfer manager runs it: the request it serves,
// its flags, the peer's replies it waits for and the thread it runs on. Shared by the manager's
// event thread and the job's own worker thread: the flags are atomics, the reply slots and the
// acknowledgement deadline sit under the reply mutex, and the rest is written before the
// worker starts or only by the event thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files {

struct TransferJob {
  using TimePoint = Features::TransferClock::TimePoint;

  // A job with a default request (FREQ, the largest chunk size), every flag clear, no reply
  // and no thread.
  explicit TransferJob(TimePoint created) : created(created) {}
  // Cancels, wakes and joins a worker that still runs. Never runs on the worker itself.
  ~TransferJob();
  TransferJob(const TransferJob&) = delete;
  TransferJob& operator=(const TransferJob&) = delete;

  // The source's job for a request (FREQ) on the offer it holds. A request carries no
  // operation, so the operation is the offer's: a failed Cut is reported as a Cut.
  static std::shared_ptr<TransferJob> ForSource(const FileTransferPacket& request, bool offerCut,
                                                std::uint64_t session,
                                                std::function<void()> touchActivity, TimePoint now);

  // The peer's acknowledgement (FACK or FAK2) or result (FRES); the first one stays. Wakes
  // the waiter; false when the slot was already taken.
  bool DeliverAck(const FileTransferPacket& packet);
  bool DeliverResult(const FileTransferPacket& packet);
  // The destination still holds the source (FHOL): the acknowledgement wait runs at least
  // until `until`. Wakes the waiter.
  void ExtendAckDeadline(TimePoint until);
  // Sets the cancel flag and wakes the waiter.
  void Cancel();
  // Wakes the waiter, which looks at its flags and slots again.
  void Wake();

  FileTransferPacket request;           // The FREQ; its operation is 0 (copy) or 1 (cut).
  std::uint64_t session = 0;            // The peer session.
  std::function<void()> touchActivity;  // Marks the session connection as active.
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};  // Set when the worker has ended.
  // The source sent every byte and waits for the acknowledgement; only then are FHOL, FACK
  // and FAK2 taken.
  std::atomic<bool> awaitingAck{false};
  // The destination committed and acknowledged; only then is FRES taken.
  std::atomic<bool> destinationCommitted{false};
  // The destination holds the source with FHOL from its commit stage until it acknowledges.
  std::atomic<bool> holdActive{false};
  TimePoint ackDeadline{};   // Under replyMutex. The acknowledgement wait runs at least until it.
  TimePoint lastHoldSent{};  // Event thread only.
  std::thread worker;

  std::mutex replyMutex;  // Guards ackDeadline, ack and result.
  std::condition_variable replyCondition;
  std::optional<FileTransferPacket> ack;     // The FACK or FAK2 received (source).
  std::optional<FileTransferPacket> result;  // The FRES received (destination).

  std::vector<std::string> names;  // The offer's top-level names.
  std::string stateDescription;    // The transfer session's state line after a failed receive.
  const TimePoint created;         // For a destination job: when its FREQ was sent.

 private:
  bool Deliver(std::optional<FileTransferPacket>& slot, const FileTransferPacket& packet);
};

// Waits on the job's thread for the peer's FRES (`result` true: 30 s) or its FACK or FAK2
// (false: 30 s, or longer while FHOL keeps moving the job's acknowledgement deadline, but
// never beyond 30 minutes from the start of the wait). Error 12 once the job is cancelled,
// even when the reply has arrived; error 10 at the deadline.
Result<FileTransferPacket> WaitForReply(TransferJob& job, bool result,
                                        Features::TransferClock& clock);

}  // namespace Quillbay::Components::Files
