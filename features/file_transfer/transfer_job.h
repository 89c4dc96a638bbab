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
#include "features/paste_marker/paste_marker_manager.h"

namespace Quillbay::Components::Files {

struct TransferJob {
  using TimePoint = TransferClock::TimePoint;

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
  // A copy of the request, taken under the reply mutex: the source's worker writes its count
  // and size there while other threads may copy it.
  FileTransferPacket RequestCopy();
  // Wakes the waiter, which looks at its flags and slots again.
  void Wake();

  // The FREQ; its operation is 0 (copy) or 1 (cut). The source's worker sets its count and
  // size under replyMutex; other threads copy it with RequestCopy.
  FileTransferPacket request;
  // The request's transfer id as text: the id of the job's row and of its log lines. Set with
  // the request, before the worker starts.
  std::string transferIdText;
  std::uint64_t session = 0;            // The peer session.
  std::function<void()> touchActivity;  // Marks the session connection as active.
  std::atomic<bool> cancel{false};
  // Set before the cancel flag when the job's session ended: the job was not cancelled by
  // anyone, it lost its peer.
  std::atomic<bool> sessionEnded{false};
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
  // Destination: the longest wait for the result (ResultWaitFor); set by the worker.
  std::chrono::steady_clock::duration resultWait = std::chrono::seconds(60);
  std::thread worker;

  std::mutex replyMutex;  // Guards ackDeadline, ack, result and request's count and size.
  std::condition_variable replyCondition;
  std::optional<FileTransferPacket> ack;     // The FACK or FAK2 received (source).
  std::optional<FileTransferPacket> result;  // The FRES received (destination).

  // Destination only: the pasted marker copy and its folder; the event thread deletes the copy
  // when the job ends.
  std::shared_ptr<PasteMarkerManager::Paste> paste;
  std::vector<std::string> names;  // The offer's top-level names.
  std::string stateDescription;    // The transfer session's state line after a failed receive.
  const TimePoint created;         // For a destination job: when its FREQ was sent.

 private:
  bool Deliver(std::optional<FileTransferPacket>& slot, const FileTransferPacket& packet);
};

// How long a destination waits for the result of a transfer of `entries` items and `bytes`:
// a source completing a Cut may check and delete every item, reading each file again, and
// gives up only when that stalls, so the wait grows with the work; 60 s plus 50 ms an item and
// 1 s a MiB (a slow disk's pace), while the session lives.
std::chrono::steady_clock::duration ResultWaitFor(std::uint32_t entries, std::uint64_t bytes);

// Waits on the job's thread for the peer's FRES (`result` true: the job's resultWait) or its
// FACK or FAK2 (false: 30 s, or longer while FHOL keeps moving the job's acknowledgement
// deadline, but never beyond 30 minutes from the start of the wait). Error 12 once the job is
// cancelled, even when the reply has arrived; error 10 at the deadline.
Result<FileTransferPacket> WaitForReply(TransferJob& job, bool result, TransferClock& clock);

}  // namespace Quillbay::Components::Files
