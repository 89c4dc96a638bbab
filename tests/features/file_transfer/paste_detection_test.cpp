// Paste detection on one manager whose peer's offer is on a simulated clipboard: the test pastes
// the marker as Explorer would, reports the copy as the Shell would (created item, updated
// folder), moves a scripted clock, and watches the requests (FREQ) the manager sends. A
// recogniser of the test's stands in where a copy must look locked.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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
#include "tests/network/support/captured_log.h"
#include "tests/support/occurrences.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Features::TransferPhase;
using Quillbay::Testing::CountOccurrences;
using Quillbay::Testing::WaitUntil;
namespace Type = FileTransferType;

constexpr std::uint64_t kSession = 4;
const fs::path kMarkerName{std::wstring(kPasteMarkerName)};

FileTransferPacket Offer() {
  FileTransferPacket offer;
  offer.type = Type::kOffer;
  offer.offerId.fill(7);
  offer.names = {"report.txt"};
  return offer;
}

class PasteDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.Begin(kSession, false, "::1", nullptr, DeviceKey{}, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return manager.StatusText() == L"File transfer: ready"; }));
  }

  // The peer's offer arrives; its marker goes on the clipboard.
  void ReceiveOffer() {
    manager.Receive(kSession, Offer(), sequence);
    ASSERT_TRUE(WaitUntil(
        [&] { return manager.StatusText() == L"File transfer: paste into a destination folder"; }));
  }

  // The user pastes the marker into a new folder `name`: the copy's path.
  fs::path Paste(const std::string& name) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder);
    Quillbay::Testing::CopyAsExplorer(markerFolder / kMarkerName, folder / kMarkerName);
    return folder / kMarkerName;
  }

  void OnEventThread(const std::function<void(FileTransferManager::Impl&)>& body) {
    Testing::RunOnEventThread(manager, body);
  }
  // The clock stands still, so the loop goes round only for events: after this, a whole round
  // (Shell events, then the tick) has run since anything posted before.
  void Round() {
    OnEventThread([](FileTransferManager::Impl&) {});
    OnEventThread([](FileTransferManager::Impl&) {});
  }
  // The Shell reports items (created) and folders (updated) as the monitor would, all taken in
  // by the same round, which ticks after them.
  void Report(const std::vector<FileTransferManager::Impl::ShellEvent>& reports) {
    OnEventThread([&](FileTransferManager::Impl& impl) {
      for (const auto& report : reports) impl.shellEvents.push_back(report);
    });
  }
  void Report(const fs::path& path, bool dirUpdated) { Report({{path, dirUpdated}}); }
  // A recogniser that says the copy is locked (error `code`) while `locked` holds, and notes the
  // times it was asked. The time and the lock are read together, as Advance changes them: the
  // event thread may look while the test moves on to its next step.
  void LockCopies(std::uint16_t code) {
    OnEventThread([&, code](FileTransferManager::Impl& impl) {
      impl.recognise =
          [&, code](const fs::path& path) -> Result<std::shared_ptr<PasteMarkerManager::Paste>> {
        bool stillLocked = false;
        {
          std::lock_guard lock(mutex);
          const TransferClock::TimePoint now = clock->Now();
          looks.insert(now);
          ++lookCalls;
          stillLocked = locked;
          // This look takes a quarter of a second.
          if (slowLook == now) clock->Advance(250ms);
        }
        if (stillLocked) return Error(code, "open paste marker error=32");
        return impl.markers.Recognise(path);
      };
    });
  }
  // Moves the clock by `by`; from `unlockAt` on (if given) the copy is no longer locked.
  void Advance(std::chrono::nanoseconds by,
               std::optional<TransferClock::TimePoint> unlockAt = std::nullopt) {
    std::lock_guard lock(mutex);
    clock->Advance(by);
    if (unlockAt && clock->Now() >= *unlockAt) locked = false;
  }
  std::size_t Looks() {
    std::lock_guard lock(mutex);
    return looks.size();
  }
  int LookCalls() {
    std::lock_guard lock(mutex);
    return lookCalls;
  }
  template <typename T>
  T Read(const std::function<T(FileTransferManager::Impl&)>& read) {
    T value{};
    OnEventThread([&](FileTransferManager::Impl& impl) { value = read(impl); });
    return value;
  }
  std::size_t Queued() {
    return Read<std::size_t>([](auto& impl) { return impl.pasteRequests.size(); });
  }
  std::size_t Pending() {
    return Read<std::size_t>([](auto& impl) { return impl.pendingMarkers.size(); });
  }

  std::vector<FileTransferPacket> Sent(std::uint32_t type) {
    std::lock_guard lock(mutex);
    std::vector<FileTransferPacket> found;
    for (const FileTransferPacket& packet : sent) {
      if (packet.type == type) found.push_back(packet);
    }
    return found;
  }
  FileTransferManager::Impl& Impl() { return manager.ImplForTesting(); }

  TransferHooks Hooks() {
    return Testing::ClipboardWithoutFilesHooks(sequence, markerFolder, clock);
  }
  ControlSender Sender() {
    return [this](std::uint64_t, const FileTransferPacket& packet) {
      std::lock_guard lock(mutex);
      sent.push_back(packet);
      return true;
    };
  }

  Network::Testing::CapturedLog log;
  Quillbay::Testing::TempFolder scratch;
  // Made before the manager, whose thread writes the marker there as it starts.
  const fs::path markerFolder = [this] {
    fs::create_directories(scratch / "markers");
    return scratch / "markers";
  }();
  std::atomic<std::uint32_t> sequence{40};
  std::shared_ptr<Testing::ScriptedTransferClock> clock =
      std::make_shared<Testing::ScriptedTransferClock>();
  std::mutex mutex;  // Guards sent, looks, lookCalls and slowLook; held while locked changes.
  std::vector<FileTransferPacket> sent;
  std::atomic<bool> locked{true};
  std::set<TransferClock::TimePoint> looks;  // When the copy was looked at.
  int lookCalls = 0;
  std::optional<TransferClock::TimePoint> slowLook;  // The look that takes long.
  FileTransferManager manager{Sender(), Hooks()};
};

TEST_F(PasteDetectionTest, OneCopyReportedTwiceBecomesOneRequest) {
  ReceiveOffer();
  struct Case {
    const char* name;
    bool firstIsFolderUpdate;
    bool roundBetween;  // The first report was taken in before the second came.
  };
  const Case cases[] = {
      {"created, then its folder updated, in one round", false, false},
      {"created, then its folder updated, a round later", false, true},
      {"its folder updated, then created, a round later", true, true},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = Paste(c.name);
    const FileTransferManager::Impl::ShellEvent first{
        c.firstIsFolderUpdate ? copy.parent_path() : copy, c.firstIsFolderUpdate};
    const FileTransferManager::Impl::ShellEvent second{
        c.firstIsFolderUpdate ? copy : copy.parent_path(), !c.firstIsFolderUpdate};
    if (c.roundBetween) {
      Report({first});
      Round();
      Report({second});
    } else {
      Report({first, second});
    }
    Round();
    ++expected;
    // The first paste became the job (its FREQ went out); the others wait for it.
    EXPECT_EQ(Sent(Type::kRequest).size() + Queued(), expected);
    EXPECT_TRUE(fs::exists(copy)) << "a copy waiting for its transfer stays";
  }
  ASSERT_EQ(Sent(Type::kRequest).size(), 1u);
  EXPECT_EQ(Sent(Type::kRequest)[0].offerId, Offer().offerId);
  // Once per report of a copy that was not pending: the second report of the first case found
  // it pending, those of the others found it requested.
  EXPECT_EQ(
      CountOccurrences(log.Text(), "[FileTransfer][INFO] fixed paste marker detected path=\""), 5u)
      << log.Text();
}

TEST_F(PasteDetectionTest, ANinthPasteWhileEightWaitIsRefusedAndItsCopyDeleted) {
  ReceiveOffer();
  std::vector<fs::path> copies;
  for (int i = 0; i < 10; ++i) {
    copies.push_back(Paste("folder" + std::to_string(i)));
    Report(copies.back(), false);
    Round();
  }
  EXPECT_EQ(Sent(Type::kRequest).size(), 1u) << "the first paste is the job";
  EXPECT_EQ(Queued(), 8u);
  EXPECT_EQ(Impl().board.StoredStatusText(), L"File transfer: paste queue is full");
  EXPECT_EQ(CountOccurrences(log.Text(), "[FileTransfer][INFO] File transfer: paste queue is full"),
            1u);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(fs::exists(copies[i]), i < 9) << copies[i];
  }
}

TEST_F(PasteDetectionTest, ReportsThatAreNoPasteOfTheHeldOfferStartNothing) {
  // Before the offer, a copy pasted from elsewhere is one that no offer claims: it goes, and
  // the user is told there is nothing to paste.
  const fs::path early = Paste("early");
  Report(early, false);
  Round();
  EXPECT_EQ(Pending(), 0u);
  EXPECT_FALSE(fs::exists(early));
  EXPECT_EQ(manager.StatusText(), L"File transfer: nothing to paste");
  ASSERT_EQ(manager.Transfers().size(), 1u);
  EXPECT_EQ(manager.Transfers()[0].detail,
            L"Nothing to paste: the other computer no longer offers these files.");

  ReceiveOffer();
  const fs::path visible = Paste("visible");
  Quillbay::Testing::SetHiddenForTesting(visible, false);
  const fs::path renamed = scratch / "renamed" / "report.transfer";
  fs::create_directories(renamed.parent_path());
  Quillbay::Testing::CopyAsExplorer(markerFolder / kMarkerName, renamed);
  Report(markerFolder / kMarkerName, false);  // The fixed marker itself.
  Report(markerFolder, true);
  Report(visible, false);
  Report(renamed, false);
  Report(scratch / "missing folder", true);
  Round();
  Round();
  EXPECT_EQ(Pending(), 0u);
  EXPECT_TRUE(Sent(Type::kRequest).empty());
  EXPECT_EQ(CountOccurrences(log.Text(), "fixed paste marker detected"), 2u)
      << "only the early and the visible copy bear the name\n"
      << log.Text();
  EXPECT_TRUE(fs::exists(visible)) << "what is not a pasted copy is never deleted";

  // A copy still locked when the peer withdraws its offer is forgotten with the offer.
  LockCopies(ErrorCode::kAccessDenied);
  const fs::path late = Paste("late");
  Report(late, false);
  EXPECT_EQ(Pending(), 1u);
  FileTransferPacket revoke = Offer();
  revoke.type = Type::kRevoke;
  revoke.code = 1;
  manager.Receive(kSession, revoke, sequence);
  Round();
  locked = false;
  Round();
  EXPECT_EQ(Pending(), 0u);
  EXPECT_TRUE(Sent(Type::kRequest).empty());
  EXPECT_FALSE(fs::exists(late)) << "a paste of a withdrawn offer leaves nothing behind";
}

TEST_F(PasteDetectionTest, AFolderUpdateLooksAtNoMoreThan1024Entries) {
  ReceiveOffer();
  const fs::path copy = Paste("busy");
  // Where the copy stands in the folder's listing: the scan sees the order the system lists.
  const auto position = [&] {
    std::size_t at = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(copy.parent_path())) {
      if (entry.path() == copy) return at;
      ++at;
    }
    return at;
  };
  std::size_t files = 0;
  while (position() < 1024 && files < 6000) {
    for (const std::size_t end = files + 200; files < end; ++files) {
      std::ofstream(copy.parent_path() / ("file" + std::to_string(files) + ".txt")).put('x');
    }
  }
  ASSERT_GE(position(), 1024u) << "the listing keeps the copy among its first entries";
  Report(copy.parent_path(), true);
  Round();
  EXPECT_EQ(log.Text().find("fixed paste marker detected"), std::string::npos)
      << "the copy lies beyond the entries looked at";
  EXPECT_TRUE(Sent(Type::kRequest).empty());
}

TEST_F(PasteDetectionTest, ASourceThatNeverAnswersEndsTheJobAfter120Seconds) {
  ReceiveOffer();
  const fs::path copy = Paste("destination");
  Report(copy, false);
  Round();
  ASSERT_EQ(Sent(Type::kRequest).size(), 1u);
  const FileTransferPacket request = Sent(Type::kRequest)[0];
  EXPECT_EQ(Read<std::size_t>([](auto& impl) { return impl.requestedPastes.size(); }), 1u);

  clock->Advance(120s);
  Round();
  EXPECT_TRUE(Sent(Type::kError).empty()) << "120 s is still in time";
  clock->Advance(1ns);
  Round();
  const std::vector<FileTransferPacket> errors = Sent(Type::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].transferId, request.transferId);
  EXPECT_EQ(errors[0].code, ErrorCode::kTimedOut);
  EXPECT_EQ(errors[0].text, "source preparation timed out");
  const std::vector<Features::TransferStatus> rows = manager.Transfers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phase, TransferPhase::kFailed);
  EXPECT_EQ(rows[0].detail, L"Source preparation timed out. Please paste again.");
  EXPECT_EQ(Impl().board.StoredStatusText(), L"File transfer: source preparation timed out");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(Read<bool>([](auto& impl) { return impl.destinationJob != nullptr; }));

  // The deleted copy's identity is forgotten: the file system may give it to a later copy.
  EXPECT_TRUE(Read<bool>([](auto& impl) { return impl.requestedPastes.empty(); }));
  const fs::path again = Paste("destination");
  Report(again, false);
  Round();
  EXPECT_EQ(Sent(Type::kRequest).size(), 2u) << "pasting again is a new paste";
  // A copy that the user removed meanwhile is forgotten as well; one that stays is not.
  fs::remove(again);
  clock->Advance(121s);
  Round();
  EXPECT_TRUE(Read<bool>([](auto& impl) { return impl.requestedPastes.empty(); }));
  const fs::path third = Paste("destination");
  Report(third, false);
  Round();
  ASSERT_EQ(Sent(Type::kRequest).size(), 3u);
  // Another file takes the copy's place: it is not deleted, and the copy, gone with the
  // rename, is forgotten too (ext4 gives its freed inode number to the next new file, and a
  // later copy holding it would otherwise be ignored).
  std::ofstream(scratch / "other").put('x');
  fs::rename(scratch / "other", third);
  clock->Advance(121s);
  Round();
  EXPECT_TRUE(fs::exists(third));
  EXPECT_TRUE(Read<bool>([](auto& impl) { return impl.requestedPastes.empty(); }));
}

struct LockedCase {
  const char* name;
  std::uint16_t code;
  bool retried;  // Codes 4 (access denied) and 14 (failed): Explorer may still write the copy.
  std::chrono::milliseconds unlockedAfter;  // Negative: never readable.
  // The look at this time takes a quarter of a second (negative: none does). One that began
  // before the 2 s were up is not the last, however long it took.
  std::chrono::milliseconds slowLookAt = -1ms;
};

class LockedCopyTest : public PasteDetectionTest,
                       public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedCopyTest, IsRetriedForTwoSecondsThenGivenUp) {
  const LockedCase& c = GetParam();
  ReceiveOffer();
  LockCopies(c.code);
  if (c.slowLookAt >= 0ms) {
    std::lock_guard lock(mutex);
    slowLook = clock->Now() + c.slowLookAt;
  }
  const fs::path copy = Paste("destination");
  Report(copy, false);
  Round();
  ASSERT_EQ(Looks(), 1u);

  const std::chrono::milliseconds step = 250ms;
  std::optional<TransferClock::TimePoint> unlockAt;
  if (c.unlockedAfter >= 0ms) unlockAt = clock->Now() + c.unlockedAfter;
  for (std::chrono::milliseconds at = step; at <= 3s; at += step) {
    Advance(step, unlockAt);
    Round();
    if (!Sent(Type::kRequest).empty()) break;
  }
  const std::string text = log.Text();
  if (!c.retried) {
    EXPECT_EQ(LookCalls(), 1) << "not tried again";
    EXPECT_EQ(CountOccurrences(
                  text, "[FileTransfer][INFO] paste marker ignored: open paste marker error=32"),
              1u)
        << text;
    EXPECT_TRUE(Sent(Type::kRequest).empty());
  } else if (c.unlockedAfter >= 0ms) {
    EXPECT_EQ(Sent(Type::kRequest).size(), 1u) << "taken once readable";
    EXPECT_EQ(text.find("validation timed out"), std::string::npos);
    EXPECT_EQ(Looks(), static_cast<std::size_t>(1 + c.unlockedAfter / step));
  } else {
    EXPECT_TRUE(Sent(Type::kRequest).empty());
    // Looked at on the ticks at 0, 0.25 ... 1.75 s, and at 2 s for the last time.
    EXPECT_EQ(Looks(), 9u);
    EXPECT_EQ(CountOccurrences(text,
                               "[FileTransfer][INFO] paste marker validation timed out: "
                               "open paste marker error=32"),
              1u)
        << text;
  }
  EXPECT_EQ(Pending(), 0u);
  EXPECT_TRUE(fs::exists(copy)) << "a copy never recognised is not deleted";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LockedCopyTest,
    ::testing::Values(LockedCase{"access_denied_readable_at_1750ms", 4, true, 1750ms},
                      LockedCase{"failed_readable_at_500ms", 14, true, 500ms},
                      LockedCase{"access_denied_never_readable", 4, true, -1ms},
                      LockedCase{"failed_never_readable", 14, true, -1ms},
                      LockedCase{"access_denied_slow_look_at_1750ms", 4, true, -1ms, 1750ms},
                      LockedCase{"not_found_is_not_retried", 3, false, 250ms},
                      LockedCase{"invalid_name_is_not_retried", 5, false, 250ms}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quillbay::Components::Files
