// A manager's event loop sleeps until its tick next has something to do, and no event drives
// it here: on a clock the test moves, the retry of a marker copy that still looks locked, the
// request that follows it and the source's preparation time-out each come on time, the loop
// waiting for exactly that moment; an event posted meanwhile runs at once. Without hooks, an
// event wakes the platform's wait, which has nothing due for an hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "components/stores/wide_path.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"
#include "tests/features/support/clipboard_without_files_hooks.h"
#include "tests/features/support/explorer_copy.h"
#include "tests/features/support/on_event_thread.h"
#include "tests/features/support/scripted_transfer_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Features::TransferPhase;
using Quillbay::Testing::WaitUntil;
using Impl = FileTransferManager::Impl;
namespace Type = FileTransferType;

constexpr std::uint64_t kSession = 6;

class EventLoopSleepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.Begin(kSession, false, "::1", nullptr, DeviceKey{}, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return manager.StatusText() == L"File transfer: ready"; }));
    FileTransferPacket offer;
    offer.type = Type::kOffer;
    offer.offerId.fill(9);
    offer.names = {"notes.txt"};
    manager.Receive(kSession, offer, sequence);
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.StatusText() == L"File transfer: paste into a destination folder"; }));
  }

  std::vector<FileTransferPacket> Sent(std::uint32_t type) {
    std::lock_guard lock(mutex);
    std::vector<FileTransferPacket> found;
    for (const FileTransferPacket& packet : sent) {
      if (packet.type == type) found.push_back(packet);
    }
    return found;
  }

  TransferHooks Hooks() {
    return Testing::ClipboardWithoutFilesHooks(sequence, markerFolder, clock);
  }

  Quillbay::Testing::TempFolder scratch;
  const fs::path markerFolder = [this] {
    fs::create_directories(scratch / "markers");
    return scratch / "markers";
  }();
  std::atomic<std::uint32_t> sequence{60};
  std::shared_ptr<Testing::ScriptedTransferClock> clock =
      std::make_shared<Testing::ScriptedTransferClock>();
  std::atomic<bool> locked{true};
  std::mutex mutex;  // Guards sent.
  std::vector<FileTransferPacket> sent;
  FileTransferManager manager{[this](std::uint64_t, const FileTransferPacket& packet) {
                                std::lock_guard lock(mutex);
                                sent.push_back(packet);
                                return true;
                              },
                              Hooks()};
};

TEST_F(EventLoopSleepTest, EachDeadlineComesOnTimeWithNoEventToDriveTheLoop) {
  const fs::path folder = scratch / "pasted";
  fs::create_directories(folder);
  const fs::path copy = folder / kPasteMarkerName;
  Quillbay::Testing::CopyAsExplorer(markerFolder / kPasteMarkerName, copy);
  // The copy looks locked, as one that Explorer still writes; the Shell reports it. This is
  // the last event the test posts until the end.
  Testing::RunOnEventThread(manager, [&](Impl& impl) {
    impl.recognise =
        [&](const fs::path& path) -> Result<std::shared_ptr<PasteMarkerManager::Paste>> {
      if (locked) return Error(ErrorCode::kAccessDenied, "open paste marker error=32");
      return impl.markers.Recognise(path);
    };
    impl.shellEvents.push_back({copy, false});
  });
  const auto reported = clock->Now();
  ASSERT_TRUE(clock->AwaitWaiter(reported + Impl::kRetryWait)) << "the retry of the locked copy";
  locked = false;
  clock->Advance(Impl::kRetryWait);
  ASSERT_TRUE(WaitUntil([&] { return Sent(Type::kRequest).size() == 1; }))
      << "the copy taken at the retry is asked for at once";

  // The source never answers: the request times out 120 s after it was sent, not sooner.
  const auto expiry = reported + Impl::kRetryWait + Impl::kSourcePreparationWait + 1ns;
  ASSERT_TRUE(clock->AwaitWaiter(expiry));
  clock->AdvanceTo(expiry - 1ns);
  ASSERT_TRUE(clock->AwaitWaiter(expiry)) << "still waiting one step before";
  EXPECT_TRUE(Sent(Type::kError).empty());

  // An event posted meanwhile runs with the clock standing still.
  std::promise<TransferClock::TimePoint> ran;
  std::future<TransferClock::TimePoint> ranAt = ran.get_future();
  manager.ImplForTesting().Post([&] { ran.set_value(clock->Now()); });
  ASSERT_EQ(ranAt.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ranAt.get(), expiry - 1ns);

  ASSERT_TRUE(clock->AwaitWaiter(expiry)) << "the event did not move the deadline";
  clock->Advance(1ns);
  ASSERT_TRUE(WaitUntil([&] { return Sent(Type::kError).size() == 1; }));
  EXPECT_EQ(Sent(Type::kError)[0].code, ErrorCode::kTimedOut);
  const std::vector<Features::TransferStatus> rows = manager.Transfers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phase, TransferPhase::kFailed);
}

// A platform without a Shell monitor: nothing is ever due, so the loop sleeps in the default
// wait until an event wakes it.
class SleepyPlatform final : public EventThreadPlatform {
 public:
  bool EnterThread() override { return false; }
  void LeaveThread() override {}
  bool StartShellMonitor(ShellEventCallback) override { return false; }
  void PumpShellMonitor() override {}
  void StopShellMonitor() override {}
  void* MonitorWindow() override { return nullptr; }
  void CancelBlockingIo(std::thread&) override {}
  void WaitForWork(std::chrono::steady_clock::time_point deadline) override {
    longest = std::max(longest.load(), deadline - std::chrono::steady_clock::now());
    ++waits;
    EventThreadPlatform::WaitForWork(deadline);
  }

  std::atomic<std::chrono::steady_clock::duration> longest{};
  std::atomic<int> waits{0};
};

TEST(EventLoopSleep, WithoutHooksAPostedEventWakesThePlatformsWait) {
  auto owned = std::make_unique<SleepyPlatform>();
  SleepyPlatform& platform = *owned;
  FileTransferManager manager([](std::uint64_t, const FileTransferPacket&) { return true; },
                              std::nullopt, std::move(owned));
  ASSERT_TRUE(WaitUntil([&] { return platform.waits >= 1; }));
  EXPECT_GT(platform.longest.load(), 30min) << "with nothing due the loop sleeps long";
  for (int i = 0; i < 3; ++i) {
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    manager.ImplForTesting().Post([&] { ran.set_value(); });
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready) << "event " << i;
  }
  manager.Stop();
}

}  // namespace
}  // namespace Quillbay::Components::Files
