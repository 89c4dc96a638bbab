#pragma once
// The state of a FileTransferManager and the operations the event thread runs on it. Every
// member below `events` belongs to the event thread, except where a comment says otherwise:
// the job threads read the job they own and write only through the job's own mutex and
// atomics, the status board and the conflict slot, which lock for themselves.
//
// Lock rules: the queue's, the status text's, the table's, the conflict slot's and each job's
// reply mutex are never held two at a time, and no event runs under the queue's mutex.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "components/clipboard/clipboard_access.h"
#include "features/file_transfer/conflict_slot.h"
#include "features/file_transfer/event_queue.h"
#include "features/file_transfer/fail_job.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/transfer_job.h"
#include "features/file_transfer/transfer_status_board.h"

namespace Quillbay::Components::Files {

class FileTransferManager::Impl {
 public:
  using Job = TransferJob;
  using TimePoint = Features::TransferClock::TimePoint;

  // A created, renamed or updated item the Shell reported, waiting for the event thread.
  struct ShellEvent {
    std::filesystem::path path;
    bool dirUpdated = false;
  };
  static constexpr std::size_t kMaxShellEvents = 256;

  Impl(ControlSender sendControl, std::optional<TransferHooks> hooks,
       std::unique_ptr<Features::EventThreadPlatform> platform);
  // Stops (joining the event thread, which joins the jobs), then releases the members.
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Starts the event thread; throws std::system_error when it cannot.
  void StartThread();
  // From any thread: queues `event` for the event thread (dropped once stopping, or beyond
  // the queue's limit, which drops the next batch too).
  void Post(Features::EventQueue::Event event);
  // From any thread but the event thread, where it throws std::system_error.
  void Stop();

  // The bodies of the facade's events, on the event thread.
  void BeginSession(std::uint64_t sessionId, const std::string& host, const DeviceKey& identity,
                    std::function<void()> newNotifier, std::function<void()> touch);
  void EndSession();
  void ReceivePacket(std::uint64_t sessionId, const FileTransferPacket& packet,
                     std::uint32_t arrivalSequence);
  void OnClipboardUpdate();
  void OnExplicitSync();
  // Marks the selected jobs (all for an empty id) as stopping, tells the peer with FCAN when
  // `sendCancel`, and cancels them.
  void CancelJobs(bool sendCancel, const std::string& transferIdHex);
  // Ends everything that belongs to the session: jobs cancelled and joined, their rows
  // marked as disconnected, the session's ids and queues forgotten.
  void ResetSession();
  // A control packet of the begun session.
  void DispatchControlPacket(const FileTransferPacket& packet, std::uint32_t arrivalSequence);

  // On a job's thread: the peer's FRES (`result`) or FACK/FAK2, by this manager's clock.
  Result<FileTransferPacket> WaitForReply(Job& job, bool result);
  // On a job's thread or the event thread: see fail_job.h.
  void FailJob(Job& job, const Error& error);
  // The job exists, is neither done nor cancelled, and its row has not begun cancelling.
  bool IsJobLive(const std::shared_ptr<Job>& job) const;
  // Sends on the begun session; error 14 when none is begun or the sender refuses.
  Result<void> SendControl(const FileTransferPacket& packet);
  std::uint32_t ClipboardSequence();
  TimePoint Now() const { return clock->Now(); }

  const ControlSender sendControl;
  std::function<void()> touchActivity;  // From Begin.
  const std::optional<TransferHooks> hooks;
  std::function<void()> notifier;  // From Begin; told when a peer's offer is ready to paste.
  std::unique_ptr<ClipboardAccess> clipboard;
  const std::shared_ptr<Features::TransferClock> clock;
  const std::unique_ptr<Features::EventThreadPlatform> platform;
  Features::TransferStatusBoard board;  // The table and the status text; any thread.
  Features::EventQueue events;          // Any thread.

  bool begun = false;
  bool available = false;  // capabilities == kFileTransferCapabilities.
  std::uint64_t session = 0;
  std::string peerHost;  // Numeric IPv6 host of the session connection.
  DeviceKey peerIdentity{};
  FileTransferId peerSessionId{};  // From the peer's FCAP; zero until one arrives.
  std::uint32_t capabilities = 0;
  std::uint32_t localCapabilities = 0;  // kFileTransferCapabilities or 0; set as the thread starts.
  std::uint32_t chunkSize = kMaxChunkBytes;
  std::uint32_t lastSequence = 0;  // The clipboard sequence last taken in.
  bool explicitSyncPending = false;
  TimePoint explicitSyncDeadline{};
  std::deque<ShellEvent> shellEvents;   // At most kMaxShellEvents.
  std::shared_ptr<Job> sourceJob;       // This computer sends.
  std::shared_ptr<Job> destinationJob;  // This computer receives.
  ConflictSlot conflict;                // Any thread.

 private:
  void Run();
  void RunBatch(std::deque<Features::EventQueue::Event>& batch);

  std::mutex joinMutex;  // Serialises the joins of Stop.
  std::thread runThread;
};

}  // namespace Quillbay::Components::Files
