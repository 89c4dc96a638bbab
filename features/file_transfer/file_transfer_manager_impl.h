#pragma once
// The state of a FileTransferManager and the operations the event thread runs on it, grouped
// by owner: what is set before the event thread starts, what any thread may touch because it
// locks for itself, and what only the event thread touches. The job threads read the job they
// own and write only through the job's own mutex and atomics.
//
// Lock rules: the queue's, the status text's, the table's, the conflict slot's and each job's
// reply mutex are never held two at a time, and no event runs under the queue's mutex.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_change_guard.h"
#include "features/file_transfer/conflict_slot.h"
#include "features/file_transfer/event_queue.h"
#include "features/file_transfer/fail_job.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/local_offer.h"
#include "features/file_transfer/transfer_commons.h"
#include "features/file_transfer/transfer_job.h"
#include "features/file_transfer/transfer_status_board.h"
#include "features/paste_marker/paste_marker_manager.h"
#include "features/paste_marker/remote_offer_marker.h"
#include "network/base/owner_thread.h"

namespace Quillbay::Components::Files {

class FileTransferManager::Impl {
 public:
  using Job = TransferJob;
  using TimePoint = TransferClock::TimePoint;

  // A created, renamed or updated item the Shell reported, waiting for the event thread.
  struct ShellEvent {
    std::filesystem::path path;
    bool dirUpdated = false;
  };
  static constexpr std::size_t kMaxShellEvents = 256;

  // A reported copy of the paste marker, waiting until it can be examined: Explorer may still
  // be writing it when the Shell reports it.
  struct PendingMarker {
    std::filesystem::path path;
    TimePoint deadline{};  // Given up after this once examining it failed.
    std::optional<Error> lastError;
  };
  static constexpr std::size_t kMaxPendingMarkers = 256;
  // Pending copies examined per tick, and entries of a reported folder looked at per report:
  // a busy folder cannot stall the event loop.
  static constexpr std::size_t kMarkersPerTick = 8;
  static constexpr std::size_t kMaxFolderEntries = 1024;
  // Pastes taken in one session.
  static constexpr std::size_t kMaxRequestedPastes = 8192;
  using RecogniseFunction = std::function<Result<std::shared_ptr<PasteMarkerManager::Paste>>(
      const std::filesystem::path& path)>;

  // A pasted marker copy of the peer's offer, waiting for the destination side. Its row
  // shows it waiting from the moment it is taken in.
  struct PasteRequest {
    FileTransferPacket offer;  // The held offer when the paste was taken in.
    std::shared_ptr<PasteMarkerManager::Paste> paste;
    FileTransferId transferId{};  // The transfer it becomes, and its row's id.
    std::string transferIdText;   // transferId as text, as its row and its job keep it.
  };
  static constexpr std::size_t kMaxPasteRequests = 8;
  // Transfer ids one session may use, each direction together: a peer cannot make this side
  // remember ids without end.
  static constexpr std::size_t kMaxTransferIds = 8192;
  static constexpr std::size_t kMaxRememberedResults = 128;
  // Capability bits that switch behaviour: directories may be offered; Cut is safe; the
  // destination may ask for a conflict choice (FHOL, FAK2).
  static constexpr std::uint32_t kDirectoryCapability = 2;
  static constexpr std::uint32_t kCutCapability = 4;
  static constexpr std::uint32_t kConflictCapability = 8;
  // The destination holds the source with FHOL this often; the source waits 30 s past each.
  static constexpr std::chrono::seconds kHoldInterval{2};
  // How long the source may take to scan and answer FRDY (cloud items may be downloaded first).
  static constexpr std::chrono::seconds kSourcePreparationWait{120};
  // How soon the tick tries again what could not be done yet: a clipboard that was busy, a
  // marker copy that Explorer still writes, a marker that could not be written.
  static constexpr std::chrono::milliseconds kRetryWait{50};
  // The longest the event thread sleeps with nothing due.
  static constexpr std::chrono::hours kLongestSleep{1};

  // Built, started and stopped by the thread that owns the manager, before and after the event
  // thread runs.
  Impl(ControlSender sendControl, std::optional<TransferHooks> hooks,
       std::unique_ptr<EventThreadPlatform> platform, std::function<void()> rowAdded,
       std::shared_ptr<TransferCommons> commons);
  // Leaves the managers it shares with, stops (joining the event thread, which joins the jobs),
  // then releases the members.
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Starts the event thread; throws std::system_error when it cannot.
  void StartThread();
  // From any thread but the event thread, where it throws std::system_error.
  void Stop();

  // Any thread: these touch only what locks for itself or was set before the start.
  // Queues `event` for the event thread (dropped once stopping, or beyond the queue's limit,
  // which drops the next batch too).
  void Post(EventQueue::Event event);
  // On a job's thread or the event thread: see fail_job.h.
  void FailJob(Job& job, const Error& error);
  // True on success; else the status text `prefix` + the message, at error level.
  bool ReportFailure(const Result<void>& result, const wchar_t* prefix);
  // The job exists, is neither done nor cancelled, and its row has not begun cancelling.
  bool IsJobLive(const std::shared_ptr<Job>& job) const;
  std::uint32_t ClipboardSequence();
  TimePoint Now() const { return clock->Now(); }
  // A deadline of this manager's clock on the steady clock, which the file channel waits by.
  std::chrono::steady_clock::time_point ChannelDeadline(TimePoint deadline) const;

  // On a job's worker thread: they read the job, the WorkerInput taken along, and what any
  // thread may touch, never the event thread's own fields.
  struct WorkerInput {
    std::string peerHost;
    DeviceKey peerIdentity{};
    std::uint32_t chunkSize = kMaxChunkBytes;
  };
  Result<void> RunSource(const std::shared_ptr<Job>& job, const LocalOffer& offer,
                         const WorkerInput& input);
  Result<void> RunDestination(const std::shared_ptr<Job>& job, const FileTransferPacket& ready,
                              const WorkerInput& input, bool conflictChoice);
  Result<void> BeginHold(const std::shared_ptr<Job>& job, bool conflictChoice);
  Result<FileConflictDecision> AskConflictChoice(const std::shared_ptr<Job>& job,
                                                 const FileConflictRequest& request);
  // The peer's FRES (`result`) or FACK/FAK2, by this manager's clock.
  Result<FileTransferPacket> WaitForReply(Job& job, bool result);

  // Event thread only: each checks at its entry, in debug builds, that it runs there.
  // The bodies of the facade's events.
  // `sequence`: the clipboard's sequence number when the session became ready, read on the
  // caller's thread; a copy made while the event thread starts is then still new to the
  // manager. Without it, the sequence number when the event runs.
  void BeginSession(std::uint64_t sessionId, const std::string& host, const DeviceKey& identity,
                    std::function<void()> newNotifier, std::function<void()> touch,
                    std::optional<std::uint32_t> sequence);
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
  // The periodic work of the event loop, after every round.
  void Tick();
  // When the tick next has something to do, after a round: at once for work left over (Shell
  // events, a finished job, a paste request to start), the next retry while something waits to
  // be tried again, the hold heartbeat and the source's preparation deadline; at most
  // kLongestSleep ahead. Events and finished jobs wake the loop sooner.
  TimePoint NextDue();

  // Paste detection (paste_detection.cpp). A created or renamed item (`dirUpdated` false), or
  // a folder whose content changed, that the Shell reported while the peer's offer is held:
  // copies of the paste marker wait in `pendingMarkers`.
  void HandleShellEvent(const std::filesystem::path& path, bool dirUpdated);
  // Examines up to 8 pending copies: a recognised paste becomes a paste request, once per copy.
  void ValidatePendingMarkers();
  // Deletes the paste's marker copy, when it is still the copy that was recognised, and
  // forgets its identity once the copy is gone: the file system may give a later copy the
  // same identity.
  void DiscardPaste(PasteMarkerManager::Paste& paste);
  // A recognised paste of `offer` joins the paste requests, with its row.
  void QueuePaste(const FileTransferPacket& offer,
                  std::shared_ptr<PasteMarkerManager::Paste> paste);
  // Whether a pasted copy may be this manager's: the peer's offer, or its Cut that another
  // transfer took, is on the clipboard.
  bool ClaimsPastes() const;
  // A copy that no offer claims: removed by one manager of the process, which tells the user
  // there is nothing to paste. `keep` is set when it could not be examined yet and may be
  // looked at again.
  void SweepLeftover(PendingMarker& pending, bool& keep);
  // A paste of the peer's Cut that another transfer took: it ends at once with that reason.
  void EndPasteOfMovedOffer(const std::shared_ptr<PasteMarkerManager::Paste>& paste);
  // A row that ends at once, for a paste that starts no transfer.
  void AddEndedRow(bool cut, const std::vector<std::string>& names, const std::wstring& detail);
  // Ends the rows of the queued pastes with `phase` and `detail`, deletes their marker copies
  // and empties the queue.
  void EndQueuedPastes(Features::TransferPhase phase, const std::wstring& detail);
  // Tells the other managers whether this one holds an offer that may claim pasted copies.
  void PublishClaims();

  // Capabilities and offers (file_transfer_offers.cpp, file_transfer_session_events.cpp).
  Result<void> ReplyCapabilities();
  Result<void> PublishLocalOffer(bool explicitSync);
  Result<void> AcceptRemoteOffer(const FileTransferPacket& offer, std::uint32_t arrivalSequence);
  // The path is the fixed paste marker or bears its name: never offered to the peer.
  bool IsMarkerPath(const std::wstring& path) const;
  // Forgets the peer's held offer and the pastes queued for it, deleting their marker copies
  // and ending their rows as cancelled; with `phase` and `detail`, ending them so.
  void DropRemoteOffer();
  void DropRemoteOffer(Features::TransferPhase phase, const std::wstring& detail);
  // Another session's transfer took the Cut of clipboard state `sequence`: this session's
  // offer of it is withdrawn (FRVK code 2), so that its peer cannot take the same files.
  void OnCutTakenElsewhere(std::uint32_t sequence);
  // Withdraws the held local offer with FRVK code 2 and remembers it as moved.
  void WithdrawMovedOffer();
  // Sends the FRVK for the held local offer (code 1, withdrawn) and forgets it; a failed send
  // keeps it.
  Result<void> WithdrawLocalOffer();
  void WriteMarkerForRemoteOffer();
  // The peer's FCAN or FERR: the jobs of that transfer stop.
  void OnRemoteStop(const FileTransferPacket& packet);
  // Tells the peer with FERR that `packet` failed; false (logged) when that cannot be sent.
  bool SendErrorReply(FileTransferPacket packet, std::uint16_t code, const std::string& reason);
  // Sends on the begun session; error 14 when none is begun or the sender refuses.
  Result<void> SendControl(const FileTransferPacket& packet);

  // What a job's worker takes along from the session when it starts.
  WorkerInput InputForWorker() const;
  // Starts the job's worker thread with `body`: an exception that escapes it becomes error 14
  // `exceptionPrefix` + its text, a failure goes to FailJob, and `done` is set last.
  void StartWorker(const std::shared_ptr<Job>& job, const char* exceptionPrefix,
                   std::function<Result<void>()> body);

  // The source side (file_transfer_source.cpp).
  void StartSend(const FileTransferPacket& request);
  void RememberResult(const std::shared_ptr<Job>& job, const FileTransferPacket& result);

  // The destination side (file_transfer_destination.cpp).
  void SendTransferRequest();
  void StartReceive(const FileTransferPacket& ready);
  // Tick steps of the destination: the hold heartbeat, the end of a finished job, and the
  // source that never got ready.
  void SendHoldHeartbeat();
  void EndDestinationJob();
  void ExpireSourcePreparation();

  // Set before the event thread starts and never replaced; any thread reads them.
  const ControlSender sendControl;
  const std::shared_ptr<TransferCommons> commons;  // Shared with the other managers.
  std::uint64_t cutListener = 0;                   // This manager's listener in commons->cuts.
  const std::optional<TransferHooks> hooks;
  // Its sequence number is read from any thread; the rest of it only on the event thread.
  const std::unique_ptr<ClipboardAccess> clipboard;
  const std::shared_ptr<TransferClock> clock;
  // Wake and CancelBlockingIo from any thread; the rest only on the event thread.
  const std::unique_ptr<EventThreadPlatform> platform;

  // Any thread: each locks for itself.
  Features::TransferStatusBoard board;  // The table and the status text.
  EventQueue events;
  ConflictSlot conflict;

  // Event thread only: the session as this side knows it. Tests reach them through
  // tests/features/support/on_event_thread.h.
  std::function<void()> touchActivity;  // From Begin.
  std::function<void()> notifier;       // From Begin; told when a peer's offer is ready to paste.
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
  std::optional<std::uint32_t> cutSequence;  // The clipboard of the Cut whose transfer began.
  std::optional<LocalOffer> localOffer;
  RemoteOfferHold remote;  // The peer's offer held for pasting.
  // The peer's Cut offer that the peer withdrew because another transfer took it (FRVK code
  // 2), while its marker may still be on the clipboard: a paste of it ends at once.
  std::optional<FileTransferPacket> movedRemoteOffer;
  // This session's Cut offers that a transfer took, newest last (at most kMaxMovedOffers): a
  // request for one is told the files were already moved.
  std::deque<FileTransferId> movedOffers;
  static constexpr std::size_t kMaxMovedOffers = 16;
  bool claimsPublished = false;  // What commons->markerCopies last heard from this manager.
  // The peer's session id that this side answered FCAP for: each is answered once, so two
  // peers never answer each other's answers for ever.
  std::optional<FileTransferId> answeredCapabilities;
  PasteMarkerManager markers;
  ClipboardChangeGuard guard;          // Over *clipboard; armed by Begin when there are no hooks.
  std::deque<ShellEvent> shellEvents;  // At most kMaxShellEvents.
  std::deque<PendingMarker> pendingMarkers;  // At most kMaxPendingMarkers.
  std::deque<PasteRequest> pasteRequests;    // At most kMaxPasteRequests.
  std::set<std::string> requestedPastes;     // Identities of the pastes taken in this session.
  // Tells a pasted marker copy (PasteMarkerManager::Recognise) and a copy that no offer claims
  // (PasteMarkerManager::RecogniseLeftover); tests put in their own.
  RecogniseFunction recognise;
  RecogniseFunction recogniseLeftover;
  std::set<FileTransferId> usedTransferIds;                        // At most kMaxTransferIds.
  std::map<FileTransferId, FileTransferPacket> rememberedResults;  // The FRES sent, by id.
  // The jobs' threads are started, joined and replaced here; each job's own fields follow
  // transfer_job.h.
  std::shared_ptr<Job> sourceJob;       // This computer sends.
  std::shared_ptr<Job> destinationJob;  // This computer receives.

 private:
  // The event thread's body: it claims `eventThread` as it starts and lets go as it ends.
  void Run();
  // Waits until an event comes, the queue stops, or `due`; without hooks the platform's wait,
  // which the Shell monitor's input also ends.
  EventQueue::Batch NextBatch(TimePoint due);
  void RunBatch(std::deque<EventQueue::Event>& batch);

  Network::OwnerThread eventThread;  // Checked at the entry of the event thread's members.
  // The starter's and Stop's callers'.
  std::mutex joinMutex;  // Serialises the joins of Stop.
  std::thread runThread;
};

}  // namespace Quillbay::Components::Files
