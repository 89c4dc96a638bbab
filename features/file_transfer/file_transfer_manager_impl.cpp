// The manager's event thread: the queue of facade calls, the round of the event loop, and
// stopping. What the events do to the session is in file_transfer_session_events.cpp.
#include "features/file_transfer/file_transfer_manager_impl.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "components/files/protocol/file_transfer_log.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

using Features::TransferStatusBoard;

// Shell events handled per round, so that a burst of them does not hold up the tick.
constexpr std::size_t kShellEventsPerRound = 8;

std::shared_ptr<TransferClock> ClockOf(const std::optional<TransferHooks>& hooks) {
  return hooks && hooks->clock ? hooks->clock : SteadyTransferClock();
}

PasteMarkerManager::Options MarkerOptionsOf(const std::optional<TransferHooks>& hooks) {
  PasteMarkerManager::Options options;
  if (hooks) options.folderOverride = hooks->folderOverride;
  return options;
}

}  // namespace

FileTransferManager::Impl::Impl(ControlSender sendControl, std::optional<TransferHooks> givenHooks,
                                std::unique_ptr<EventThreadPlatform> givenPlatform,
                                std::function<void()> rowAdded,
                                std::shared_ptr<TransferCommons> givenCommons)
    : sendControl(std::move(sendControl)),
      commons(givenCommons ? std::move(givenCommons) : std::make_shared<TransferCommons>()),
      hooks(std::move(givenHooks)),
      clipboard(CreateWindowsClipboardAccess()),
      clock(ClockOf(hooks)),
      platform(givenPlatform ? std::move(givenPlatform)
                             : CreateEventThreadPlatform(commons->shellWatch)),
      board(std::move(rowAdded)),
      markers(MarkerOptionsOf(hooks)),
      guard(clipboard.get()),
      recognise([this](const std::filesystem::path& path) { return markers.Recognise(path); }),
      recogniseLeftover(
          [this](const std::filesystem::path& path) { return markers.RecogniseLeftover(path); }) {
  cutListener = commons->cuts->Subscribe([this](std::uint32_t sequence) {
    Post([this, sequence] { OnCutTakenElsewhere(sequence); });
  });
  commons->markerCopies->Join(this);
}

FileTransferManager::Impl::~Impl() {
  // First, so that no other manager posts here once the queue is gone.
  commons->cuts->Unsubscribe(cutListener);
  Stop();
  commons->markerCopies->Leave(this);
}

void FileTransferManager::Impl::StartThread() {
  runThread = std::thread([this] { Run(); });
}

void FileTransferManager::Impl::Post(EventQueue::Event event) {
  events.Post(std::move(event));
  platform->Wake();
}

void FileTransferManager::Impl::Stop() {
  events.Stop();
  platform->Wake();
  if (std::this_thread::get_id() == runThread.get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  std::lock_guard lock(joinMutex);
  if (runThread.joinable()) runThread.join();
}

void FileTransferManager::Impl::StartWorker(const std::shared_ptr<Job>& job,
                                            const char* exceptionPrefix,
                                            std::function<Result<void>()> body) {
  eventThread.Check(__func__);
  job->worker = std::thread([this, job, exceptionPrefix, body = std::move(body)] {
    Result<void> result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = Error(ErrorCode::kFailed, exceptionPrefix + std::string(error.what()));
    }
    if (result.error) FailJob(*job, *result.error);
    job->done = true;
    // The tick ends the job and may start the next.
    Post([] {});
  });
}

FileTransferManager::Impl::WorkerInput FileTransferManager::Impl::InputForWorker() const {
  eventThread.Check(__func__);
  return {peerHost, peerIdentity, chunkSize};
}

void FileTransferManager::Impl::Run() {
  eventThread.Claim();
  const bool enteredThread = platform->EnterThread();
  if (commons->slowStartForTesting.count() > 0) {
    std::this_thread::sleep_for(commons->slowStartForTesting);
  }
  // A manager with hooks is driven by its caller and needs no Shell.
  const bool shellWorks =
      hooks || platform->StartShellMonitor([this](const std::filesystem::path& path, bool dir) {
        // On this thread, while the monitor is pumped. Only a folder or an item named as the
        // marker can lead to a paste: the rest of a busy disk's changes are not queued, so
        // they cannot crowd a paste out of the bounded queue.
        if (!dir && !PasteMarkerManager::IsMarkerName(path)) return;
        if (shellEvents.size() < kMaxShellEvents) shellEvents.push_back({path, dir});
      });
  // File transfer is offered to the peer only when this computer can tell where a peer's
  // files are pasted: that takes the Shell's reports and the fixed paste marker.
  const Result<void> marker = markers.PrepareFixedMarker();
  if (marker.error) LogFileTransfer("fixed paste marker unavailable: " + marker.error->message);
  localCapabilities = shellWorks && !marker.error ? kFileTransferCapabilities : 0;

  TimePoint due = Now();
  for (;;) {
    EventQueue::Batch batch = NextBatch(due);
    if (batch.stopping) break;
    // Whatever ends this round early, the next one waits no longer than the old rounds did.
    due = Now() + kRetryWait;
    if (batch.overflow) {
      // Events were lost, so the session's state can no longer be trusted: none of the batch
      // runs, and file transfer waits for the next session.
      batch.events.clear();
      ResetSession();
      board.SetStatusText(Features::kStatusQueueOverflow, Network::kLogInfo, true);
      continue;
    }
    RunBatch(batch.events);
    if (shellWorks) {
      try {
        if (!hooks) platform->PumpShellMonitor();
        for (std::size_t taken = 0; taken < kShellEventsPerRound && !shellEvents.empty(); ++taken) {
          const ShellEvent event = std::move(shellEvents.front());
          shellEvents.pop_front();
          HandleShellEvent(event.path, event.dirUpdated);
        }
        Tick();
        due = NextDue();
      } catch (const std::exception& error) {
        LogFileTransfer(std::string("file manager failed: ") + error.what());
        board.SetStatusText(Features::kStatusFileSystemFailed, Network::kLogInfo, true);
      }
    } else {
      available = false;
      board.SetStatusText(Features::kStatusNoShellNotifications, Network::kLogInfo, true);
      // Nothing is periodic without a tick: only events wake the loop.
      due = Now() + kLongestSleep;
    }
  }

  ResetSession();
  if (!hooks) platform->StopShellMonitor();
  if (enteredThread) platform->LeaveThread();
  LogFileTransfer("file event thread ended generation=" + std::to_string(session));
  eventThread.Release();
}

EventQueue::Batch FileTransferManager::Impl::NextBatch(TimePoint due) {
  eventThread.Check(__func__);
  // A caller's clock is waited on through the queue; without hooks the clock is the steady
  // clock, which the platform's wait follows.
  if (hooks) return events.Take(*clock, due);
  EventQueue::Batch batch = events.Take(*clock, Now());
  if (!batch.stopping && !batch.overflow && batch.events.empty() && Now() < due) {
    platform->WaitForWork(due);
    batch = events.Take(*clock, Now());
  }
  return batch;
}

void FileTransferManager::Impl::RunBatch(std::deque<EventQueue::Event>& batch) {
  eventThread.Check(__func__);
  for (EventQueue::Event& event : batch) {
    try {
      event();
    } catch (const std::exception& error) {
      LogFileTransfer(std::string("file event failed: ") + error.what());
      board.SetStatusText(Features::kStatusEventFailed, Network::kLogInfo, true);
    }
  }
}

}  // namespace Quillbay::Components::Files
