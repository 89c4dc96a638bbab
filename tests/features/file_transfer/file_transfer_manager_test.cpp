// The manager's core with hooks and a clock the test moves: every call is an event on the
// manager's own thread, a full queue drops the next batch and the session, Stop joins (and
// refuses on the event thread), a failing event does not stop the others, the session's jobs
// end with it, and a manager without hooks says when the Shell cannot be registered.
#include "features/file_transfer/file_transfer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "components/stores/wide_path.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"
#include "tests/features/support/on_event_thread.h"
#include "tests/features/support/scripted_transfer_clock.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/occurrences.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Features::TransferPhase;
using Quillbay::Testing::CountOccurrences;
using Quillbay::Testing::WaitUntil;
using Testing::ScriptedTransferClock;

constexpr std::uint64_t kSession = 5;

// Holds the event thread inside an event until the test lets it go.
class Gate {
 public:
  // Clears `entered` along with closing, because a Pass through the open gate leaves it true and
  // AwaitEntered would then return before the event thread is really held. Close therefore has to
  // come before the event that is meant to block.
  void Close() {
    std::lock_guard lock(mutex);
    closed = true;
    entered = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex);
      closed = false;
    }
    changed.notify_all();
  }
  // Reports its arrival first and then blocks while the gate is closed. An open gate lets the
  // caller straight through, so tests that do not use it are not slowed.
  void Pass() {
    std::unique_lock lock(mutex);
    entered = true;
    // Both directions share one condition variable: this wakes AwaitEntered, and Open wakes the
    // wait below. Each wait has its own predicate, so a wake-up meant for the other side does no
    // harm.
    changed.notify_all();
    changed.wait(lock, [&] { return !closed; });
  }
  bool AwaitEntered() {
    std::unique_lock lock(mutex);
    // Gives false after 20 seconds instead of hanging the run, so callers assert on the result
    // before relying on the thread being held.
    return changed.wait_for(lock, 20s, [&] { return entered; });
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  bool entered = false;
};

// A copy of one packet handed to the sender, with the session it was addressed to, kept so that it
// can be examined after the send.
struct Sent {
  std::uint64_t session;
  FileTransferPacket packet;
};

class ManagerTest : public ::testing::Test {
 protected:
  TransferHooks Hooks() {
    TransferHooks hooks;
    // Begin reads the clipboard sequence on the event thread: the test's way to hold it there.
    hooks.clipboardSequence = [this] {
      gate.Pass();
      // BeginAndEndSetTheSessionAndItsStatus expects this same 7 in `lastSequence`.
      return 7u;
    };
    hooks.clock = clock;
    // No paste marker can be written there, so the session has no file transfer: these tests
    // are about the core, not the dialogue.
    hooks.folderOverride = WideFromPath(scratch / "missing");
    return hooks;
  }
  // Takes the lock because the manager's threads append while the test thread reads. Returning
  // true tells the manager that the packet was accepted, so no test of this fixture meets a failed
  // send.
  ControlSender Sender() {
    return [this](std::uint64_t session, const FileTransferPacket& packet) {
      std::lock_guard lock(sentMutex);
      sent.push_back({session, packet});
      return true;
    };
  }
  std::vector<Sent> SentPackets() {
    std::lock_guard lock(sentMutex);
    return sent;
  }
  // Polls, because the status is set by events that run some time after the call that posted them.
  bool StatusBecomes(const std::wstring& text) {
    return WaitUntil([&] { return manager.StatusText() == text; });
  }
  // Tests look at the Impl's fields through this, since those belong to the event thread. The body
  // has finished when it returns, so a test can read the locals the body filled on the very next
  // line.
  void OnEventThread(const std::function<void(FileTransferManager::Impl&)>& body) {
    Testing::RunOnEventThread(manager, body);
  }
  FileTransferManager::Impl& Impl() { return manager.ImplForTesting(); }
  void Begin(std::uint64_t session = kSession) {
    manager.Begin(session, true, "fe80::1%2", nullptr, DeviceKey{1}, nullptr);
  }

  Network::Testing::CapturedLog log;
  Quillbay::Testing::TempFolder scratch;
  Gate gate;
  std::shared_ptr<ScriptedTransferClock> clock = std::make_shared<ScriptedTransferClock>();
  std::mutex sentMutex;
  std::vector<Sent> sent;
  // Must stay the last member. Hooks() and Sender() capture `this` and use the gate, clock, folder
  // and list above, which therefore have to be built before the manager and, as members are
  // destroyed in reverse order, outlive its thread.
  FileTransferManager manager{Sender(), Hooks()};
};

FileTransferPacket Offer() {
  FileTransferPacket packet;
  packet.type = FileTransferType::kOffer;
  packet.offerId.fill(3);
  packet.names = {"a.txt"};
  return packet;
}

TEST_F(ManagerTest, AFullQueueDropsTheBatchAndTheSessionUntilTheNextBegin) {
  gate.Close();
  Begin();
  ASSERT_TRUE(gate.AwaitEntered());
  // The event thread is inside Begin: 256 events fill the queue, the 257th overflows it.
  std::atomic<bool> ranFromTheBatch{false};
  // The first of the 257 events. Begin does not count, as it has already left the queue and is
  // running, which is why the test waits for AwaitEntered first. The Receives below are events 2
  // to 257, so the last one, with i = 255, overflows.
  Impl().Post([&] { ranFromTheBatch = true; });
  for (int i = 0; i < 256; ++i) manager.Receive(kSession, Offer(), 1);
  gate.Open();
  ASSERT_TRUE(StatusBecomes(L"File transfer: event queue limit reached; please reconnect"));
  // Needs no wait of its own: the status just seen shows that the batch has been dealt with.
  EXPECT_FALSE(ranFromTheBatch) << "the batch is dropped unrun";

  manager.Receive(kSession, Offer(), 1);  // No session any more: ignored.
  Begin();
  manager.Receive(kSession + 1, Offer(), 1);  // Another session's: ignored.
  // The one packet that matches a live session. It is still refused for want of a file transfer,
  // and that refusal leaves the log line counted below.
  manager.Receive(kSession, Offer(), 1);
  manager.End();
  ASSERT_TRUE(StatusBecomes(L"File transfer: disconnected"));
  // Joins the thread before the log is read, so all lines of the events above are in it.
  manager.Stop();
  const std::string text = log.Text();
  EXPECT_EQ(CountOccurrences(text, "file control ignored packet=FOFR"), 1u)
      << "only the packet of the new session reached the dispatch\n"
      << text;
  const std::size_t overflow = text.find("[FileTransfer][INFO] File transfer: event queue limit");
  // Searches from the overflow onwards because the first Begin can have logged the same text
  // earlier. The line wanted here is the one from the second Begin.
  const std::size_t begun = text.find("File transfer: unavailable", overflow);
  EXPECT_LT(overflow, begun);
  EXPECT_LT(begun, text.find("file control ignored packet=FOFR reason=file transfer unavailable"));
}

TEST_F(ManagerTest, CancelWithoutAnIdPostsNothing) {
  gate.Close();
  Begin();
  ASSERT_TRUE(gate.AwaitEntered());
  std::promise<void> ran;
  // 255 updates and the Post below make exactly 256 events, a full queue that has not overflowed.
  // One more event would drop the whole batch, and `ran` would never be set.
  for (int i = 0; i < 255; ++i) manager.HandleClipboardUpdate();
  Impl().Post([&] { ran.set_value(); });
  manager.Cancel("");  // Would be the 257th event.
  gate.Open();
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
  // The overflow text would stand here if Cancel had posted an event, so the status from Begin
  // shows that the empty id was turned away before the queue.
  EXPECT_EQ(manager.StatusText(), L"File transfer: unavailable");
}

TEST_F(ManagerTest, StopOnTheEventThreadThrowsAndElsewhereJoins) {
  std::error_code refused;
  OnEventThread([&](FileTransferManager::Impl&) {
    // Caught inside the event, because the manager catches what an event throws and merely logs
    // it, and the error code would not reach the test.
    try {
      manager.Stop();
    } catch (const std::system_error& error) {
      refused = error.code();
    }
  });
  // A thread that joins itself would wait for ever, so Stop reports this code instead. The manager
  // keeps running, as the Stop from the test thread below relies on.
  EXPECT_EQ(refused, std::errc::resource_deadlock_would_occur);
  manager.Stop();
  // The thread wrote its last line before the join returned.
  EXPECT_EQ(CountOccurrences(log.Text(), "file event thread ended"), 1u);
  manager.Stop();  // Returns at once.
  std::atomic<bool> ran{false};
  // Posting after Stop is allowed but has no effect. The thread has been joined, so nothing can
  // run the event later and the check needs no wait.
  Impl().Post([&] { ran = true; });
  EXPECT_FALSE(ran);
}

#ifndef NDEBUG
using ManagerDeathTest = ManagerTest;

// The session's state is the event thread's: a member that touches it, called from another
// thread while the event thread runs, stops the program. Once the thread has ended, the owner
// of the manager may call it again.
TEST_F(ManagerDeathTest, AnEventThreadMemberCalledFromAnotherThreadStopsTheProgram) {
  // This style starts the test program afresh for the child process. The default style forks,
  // which is unreliable here because the manager's thread is already running and a fork copies
  // just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        OnEventThread([](FileTransferManager::Impl&) {});
        Impl().Tick();
      },
      "Tick was called off its owner thread");
  // The death happened in the child process, so this process still has a working manager to stop.
  manager.Stop();
  // With no session nothing is due, so the next wake-up is the longest sleep away. The equality is
  // exact because the clock stands still unless the test moves it.
  EXPECT_EQ(Impl().NextDue(), clock->Now() + FileTransferManager::Impl::kLongestSleep);
}
#endif

TEST_F(ManagerTest, AnEventThatThrowsIsLoggedAndTheNextOneRuns) {
  std::promise<void> next;
  // Posted ahead of the promise's event, so the promise can be fulfilled only if the loop survived
  // the exception.
  Impl().Post([] { throw std::runtime_error("boom"); });
  Impl().Post([&] { next.set_value(); });
  ASSERT_EQ(next.get_future().wait_for(20s), std::future_status::ready);
  // The user sees a general text, while the exception's own message goes to the log, as checked
  // below.
  EXPECT_EQ(manager.StatusText(), L"File transfer: could not process an event");
  manager.Stop();
  EXPECT_NE(log.Text().find("[FileTransfer][INFO] file event failed: boom\r\n"), std::string::npos);
}

TEST_F(ManagerTest, BeginAndEndSetTheSessionAndItsStatus) {
  Begin();
  ASSERT_TRUE(StatusBecomes(L"File transfer: unavailable"));
  // Asks for an explicit sync. With no file transfer available it cannot be carried out, so the
  // request is still pending when the fields are checked.
  manager.PublishCurrentClipboard();
  OnEventThread([&](FileTransferManager::Impl& impl) {
    EXPECT_TRUE(impl.begun);
    EXPECT_FALSE(impl.available) << "nothing is offered without a paste marker";
    EXPECT_EQ(impl.session, kSession);
    EXPECT_EQ(impl.peerHost, "fe80::1%2");
    EXPECT_EQ(impl.peerIdentity, DeviceKey{1});
    EXPECT_EQ(impl.lastSequence, 7u);
    // No capabilities have come from a peer yet, so the chunk size is still the maximum.
    EXPECT_EQ(impl.chunkSize, kMaxChunkBytes);
    EXPECT_TRUE(impl.explicitSyncPending);
    // The request lapses two seconds after it was made. The clock has not moved since, so the
    // deadline can be compared exactly.
    EXPECT_EQ(impl.explicitSyncDeadline, clock->Now() + 2s);
  });
  manager.End();
  ASSERT_TRUE(StatusBecomes(L"File transfer: disconnected"));
  OnEventThread([&](FileTransferManager::Impl& impl) {
    EXPECT_FALSE(impl.begun);
    // A request left over from this session must not be carried into the next one, so End clears
    // it.
    EXPECT_FALSE(impl.explicitSyncPending);
    EXPECT_EQ(impl.peerIdentity, DeviceKey{});
  });
}

// A source job of the begun session, waiting on its own thread for the acknowledgement as a
// sending job does once all its data went out, and ending as such a job ends.
std::shared_ptr<TransferJob> StartWaitingJob(FileTransferManager::Impl& impl) {
  FileTransferPacket request;
  // Sixteen bytes of 0x44 read as 32 times the digit 4 in hex, which is the id that the cancelling
  // test passes to Cancel.
  request.transferId.fill(0x44);
  request.offerId.fill(0x55);
  auto job = TransferJob::ForSource(request, false, impl.session, nullptr, impl.Now());
  // Adds the row that Transfers() later shows. Without it the tests would have no phase or detail
  // to check.
  impl.board.AddJobRow(request.transferId, true, false, {"a.txt"});
  // Set before the worker starts, so that an End or a Cancel finds the job. The caller must be on
  // the event thread, which owns this field.
  impl.sourceJob = job;
  // The worker holds its own reference to the job, so the job lives as long as the thread uses it.
  // The Impl is captured by reference and has to outlast the worker, which holds because ending
  // the session joins it.
  job->worker = std::thread([&impl, job] {
    // No acknowledgement comes in these tests, so the wait ends with an error once the job is
    // cancelled, and that error goes to FailJob.
    const Result<FileTransferPacket> ack = impl.WaitForReply(*job, false);
    if (ack.error) impl.FailJob(*job, *ack.error);
    // Set last, so whoever sees `done` knows that FailJob has returned.
    job->done = true;
  });
  return job;
}

TEST_F(ManagerTest, TheEndOfTheSessionCancelsAndJoinsItsJobs) {
  Begin();
  std::shared_ptr<TransferJob> job;
  OnEventThread([&](FileTransferManager::Impl& impl) { job = StartWaitingJob(impl); });
  manager.End();
  ASSERT_TRUE(StatusBecomes(L"File transfer: disconnected"));
  EXPECT_TRUE(job->done) << "joined";
  EXPECT_TRUE(job->cancel);
  // A thread that has been joined is no longer joinable, so this shows that End waited for the
  // worker and did not just ask it to stop.
  EXPECT_FALSE(job->worker.joinable());
  const std::vector<Features::TransferStatus> rows = manager.Transfers();
  // The row outlives its job and session, so the user can still see how the transfer ended.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phase, TransferPhase::kCancelled);
  EXPECT_TRUE(SentPackets().empty()) << "the peer is gone: nothing to tell it";
  OnEventThread([&](FileTransferManager::Impl& impl) { EXPECT_EQ(impl.sourceJob, nullptr); });
}

TEST_F(ManagerTest, TheUsersCancelTellsThePeerAndStopsTheJob) {
  Begin();
  std::shared_ptr<TransferJob> job;
  OnEventThread([&](FileTransferManager::Impl& impl) { job = StartWaitingJob(impl); });
  // Matches no live transfer, so it must neither send a packet nor touch the waiting job. The
  // count of one packet below covers this call as well.
  manager.Cancel(std::string(32, '9'));  // Another transfer.
  manager.Cancel(std::string(32, '4'));
  ASSERT_TRUE(WaitUntil([&] { return job->done.load(); }));
  const std::vector<Sent> packets = SentPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].session, kSession);
  EXPECT_EQ(packets[0].packet.type, FileTransferType::kCancel);
  EXPECT_EQ(packets[0].packet.code, 1);
  EXPECT_EQ(packets[0].packet.transferId, job->request.transferId);
  const Features::TransferStatus row = manager.Transfers().at(0);
  EXPECT_EQ(row.phase, TransferPhase::kCancelled);
  EXPECT_EQ(row.detail, L"Cancelled. Unconfirmed source files are kept.");
  manager.Cancel(std::string(32, '4'));  // No longer live: nothing more is sent.
  // Also serves as a barrier: events run in order, so once the disconnected status shows, the
  // repeated Cancel has been handled and the packet count is final.
  manager.End();
  ASSERT_TRUE(StatusBecomes(L"File transfer: disconnected"));
  EXPECT_EQ(SentPackets().size(), 1u);
}

// What the event thread asked of the platform.
struct PlatformRecord {
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<int> pumped{0};
  std::atomic<int> monitorStops{0};
  Gate start;  // The event thread passes it first.
};

// Stands in for the platform side of the event thread. `shellWorks` decides whether the monitor
// can be registered, and `eventsPerPump` how many marker events one pump reports.
class RecordingPlatform final : public EventThreadPlatform {
 public:
  RecordingPlatform(std::shared_ptr<PlatformRecord> record, bool shellWorks, int eventsPerPump)
      : record(std::move(record)), shellWorks(shellWorks), eventsPerPump(eventsPerPump) {}
  bool EnterThread() override {
    ++record->entered;
    // Counts the entry first and then waits, so a closed gate holds the thread before it has run a
    // single event.
    record->start.Pass();
    return true;
  }
  void LeaveThread() override { ++record->left; }
  bool StartShellMonitor(ShellEventCallback given) override {
    callback = std::move(given);
    return shellWorks;
  }
  // With 100 events per pump, 100 marker events and the folder update below are queued, 101 in
  // all; the 100 reports about report.txt are turned away.
  void PumpShellMonitor() override {
    ++record->pumped;
    for (int i = 0; i < eventsPerPump; ++i) {
      callback("/tmp/QuillbayClipboard.transfer", false);
      // What cannot be a paste of the marker is not even queued.
      callback("/tmp/report.txt", false);
    }
    callback("/tmp", true);
  }
  void StopShellMonitor() override { ++record->monitorStops; }
  void* MonitorWindow() override { return nullptr; }
  void CancelBlockingIo(std::thread&) override {}

 private:
  std::shared_ptr<PlatformRecord> record;
  const bool shellWorks;
  const int eventsPerPump;
  ShellEventCallback callback;
};

TEST(FileTransferManagerPlatform, WithoutShellNotificationsTheManagerSaysSo) {
  Network::Testing::CapturedLog log;
  auto record = std::make_shared<PlatformRecord>();
  {
    FileTransferManager manager([](std::uint64_t, const FileTransferPacket&) { return true; },
                                std::nullopt,
                                std::make_unique<RecordingPlatform>(record, false, 0));
    const std::wstring noShell = L"File transfer: could not register Shell notifications";
    ASSERT_TRUE(WaitUntil([&] { return manager.StatusText() == noShell; }));
    manager.Begin(kSession, false, "fe80::2", nullptr, DeviceKey{2}, nullptr);
    std::promise<bool> begun;
    // Runs after the Begin posted just before it, so it sees the new session. The session does
    // begin without Shell notifications, but offers no capabilities.
    manager.ImplForTesting().Post([&] {
      const FileTransferManager::Impl& impl = manager.ImplForTesting();
      begun.set_value(impl.begun && !impl.available && impl.capabilities == 0);
    });
    std::future<bool> checked = begun.get_future();
    // Waits with a limit before get(), which would block for ever if the event had been dropped.
    ASSERT_EQ(checked.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(checked.get());
    // Begin replaces the status with "unavailable" for a moment, hence another wait for the Shell
    // text to return.
    EXPECT_TRUE(WaitUntil([&] { return manager.StatusText() == noShell; }));
    EXPECT_EQ(record->entered, 1);
    EXPECT_EQ(record->pumped, 0) << "nothing to pump";
  }
  EXPECT_EQ(record->left, 1) << "COM is left once the thread ends";
  EXPECT_EQ(record->monitorStops, 1);
  const std::string text = log.Text();
  const std::size_t unavailable = text.find("[FileTransfer][INFO] File transfer: unavailable");
  ASSERT_NE(unavailable, std::string::npos) << text;
  EXPECT_LT(text.find("could not register Shell notifications"), unavailable);
  EXPECT_NE(text.find("could not register Shell notifications", unavailable), std::string::npos)
      << "said again after the session began, once each time it changes";
}

TEST(FileTransferManagerPlatform, TheShellMonitorIsPumpedEveryRoundAndItsEventsAreBounded) {
  auto record = std::make_shared<PlatformRecord>();
  FileTransferManager manager([](std::uint64_t, const FileTransferPacket&) { return true; },
                              std::nullopt, std::make_unique<RecordingPlatform>(record, true, 100));
  // Three pumps are enough to reach the bound of 256. The queue holds 101 and hands on 8, leaving
  // 93; then 194 leaves 186; then 287 is cut to 256 and leaves 248.
  ASSERT_TRUE(WaitUntil([&] { return record->pumped >= 3; }));
  std::promise<std::vector<FileTransferManager::Impl::ShellEvent>> queued;
  manager.ImplForTesting().Post([&] {
    // Copies the queue on the event thread, which goes on changing it with each round.
    queued.set_value(
        {manager.ImplForTesting().shellEvents.begin(), manager.ImplForTesting().shellEvents.end()});
  });
  std::future<std::vector<FileTransferManager::Impl::ShellEvent>> events = queued.get_future();
  ASSERT_EQ(events.wait_for(20s), std::future_status::ready);
  const std::vector<FileTransferManager::Impl::ShellEvent> left = events.get();
  // Each round fills the queue to its bound, then hands the first 8 on to paste detection.
  EXPECT_EQ(left.size(), 248u);
  for (const FileTransferManager::Impl::ShellEvent& event : left) {
    EXPECT_TRUE(event.dirUpdated || event.path.filename() == "QuillbayClipboard.transfer")
        << event.path;
  }
  EXPECT_EQ(manager.StatusText(), L"File transfer: disconnected");
  manager.Stop();
  EXPECT_EQ(record->left, 1);
}

TEST(FileTransferManagerPlatform, The257thEventBeforeTheThreadRunsOverflowsTheQueue) {
  auto record = std::make_shared<PlatformRecord>();
  // Closed before the manager is built, because its thread starts at construction and could
  // otherwise slip past the gate.
  record->start.Close();
  auto clock = std::make_shared<ScriptedTransferClock>();
  TransferHooks hooks;
  hooks.clock = clock;
  FileTransferManager manager([](std::uint64_t, const FileTransferPacket&) { return true; }, hooks,
                              std::make_unique<RecordingPlatform>(record, false, 0));
  ASSERT_TRUE(record->start.AwaitEntered());
  // The first queued event here, as the thread has not begun its loop. The updates are events 2 to
  // 256, and the Receive overflows. Unlike in the fixture's overflow test, Begin itself is part of
  // the dropped batch.
  manager.Begin(kSession, true, "fe80::1", nullptr, DeviceKey{1}, nullptr);
  for (int i = 0; i < 255; ++i) manager.HandleClipboardUpdate();
  manager.Receive(kSession, Offer(), 1);  // The 257th.
  record->start.Open();
  EXPECT_TRUE(WaitUntil([&] {
    return manager.StatusText() == L"File transfer: event queue limit reached; please reconnect";
  }));
  std::promise<bool> begun;
  // The queue takes events again after an overflow, so this one runs and can report that no
  // session was begun.
  manager.ImplForTesting().Post([&] { begun.set_value(manager.ImplForTesting().begun); });
  std::future<bool> checked = begun.get_future();
  ASSERT_EQ(checked.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(checked.get()) << "the Begin of the dropped batch never ran";
}

}  // namespace
}  // namespace Quillbay::Components::Files
