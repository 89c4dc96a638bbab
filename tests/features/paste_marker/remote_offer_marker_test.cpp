// Putting a peer's offer on the clipboard as the paste marker: first against recording seams and
// a scripted clock, then end to end over every clipboard of the build with a real marker file
// in a scratch folder.
#include "features/paste_marker/remote_offer_marker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "features/clipboard_file_list/clipboard_file_list.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/support/clipboard_rig.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Follows a peer's offer from being held to being written to the clipboard, retried or dropped.
// HoldRemoteOffer keeps the offer with the clipboard's sequence number and the arrival time;
// WriteRemoteOfferMarker later compares both with what the seams report and acts through those
// same seams. The offer therefore has to be held before the write is tried. The first fixture
// scripts the seams and records their calls, the second connects them to a clipboard rig and a
// staged marker file.
const std::wstring kMarkerPath = L"C:\\Temp\\QuillbayClipboard\\QuillbayClipboard.transfer";

PendingRemoteOffer Offer() {
  FileTransferPacket offer;
  offer.type = FileTransferType::kOffer;
  // These bytes appear in the expected log line in this order, as lower-case hex without
  // separators.
  offer.offerId = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                   0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  offer.names = {"a.txt"};
  return {offer, kMarkerPath};
}

// The manager's side as the seams see it, with a clipboard whose sequence and writes the test
// scripts.
class RemoteOfferMarkerTest : public testing::Test {
 protected:
  RemoteOfferMarkerTest() {
    // The seams read the fixture's members when they are called, so a test can change the clock or
    // the sequence after construction.
    seams.clipboardSequence = [this] { return sequence; };
    seams.writeMarker = [this](const std::wstring& path, std::uint32_t expected,
                               std::uint32_t& newSequence) {
      writes.push_back({path, expected});
      // Whether the clipboard changed and whether the write succeeded are scripted apart, because
      // a write can empty the clipboard and then fail. A change moves the sequence by 3, so 40
      // becomes 43; without one, newSequence is left as the caller passed it.
      if (writeChanges) newSequence = sequence = expected + 3;
      return writeSucceeds;
    };
    seams.now = [this] { return now; };
    seams.dropRemoteOffer = [this] {
      ++drops;
      hold.remoteOffer.reset();
      hold.markerPending = false;
    };
    seams.setLastSequence = [this](std::uint32_t s) { lastSequence = s; };
    seams.setGuardSequence = [this](std::uint32_t s) { guardSequence = s; };
    seams.setStatusText = [this](const std::wstring& text) { statuses.push_back(text); };
    seams.notifier = [this] { ++notified; };
    HoldRemoteOffer(hold, Offer(), sequence, arrival);
  }

  struct Write {
    std::wstring path;
    std::uint32_t expected;
  };

  // Declared before the current time, which is initialised from it.
  const Clock::time_point arrival = Clock::time_point(100s);
  Clock::time_point now = arrival;
  std::uint32_t sequence = 40;
  bool writeSucceeds = true;
  bool writeChanges = true;
  RemoteOfferHold hold;
  MarkerWriteSeams seams;
  std::vector<Write> writes;
  std::vector<std::wstring> statuses;
  // Empty means that the seam was not called, which a plain number could not show.
  std::optional<std::uint32_t> lastSequence, guardSequence;
  int drops = 0, notified = 0;
};

TEST_F(RemoteOfferMarkerTest, AnUnchangedClipboardWithinTwoSecondsGetsTheMarkerAndTheNotice) {
  // Exactly 2 s still counts as in time; the test of the deadline goes 1 ns further.
  now = arrival + 2s;
  Network::Testing::CapturedLog log;
  WriteRemoteOfferMarker(hold, seams);

  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, kMarkerPath);
  EXPECT_EQ(writes[0].expected, 40u);
  EXPECT_EQ(lastSequence, 43u);
  EXPECT_EQ(guardSequence, 43u);
  // The write is no longer due, but the offer stays held. The second call below depends on this
  // difference: it must neither write again nor drop the offer.
  EXPECT_FALSE(hold.markerPending);
  EXPECT_TRUE(hold.remoteOffer);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(statuses, std::vector<std::wstring>{L"File transfer: paste into a destination folder"});
  EXPECT_NE(log.Text().find("[FileTransfer][INFO] remote file clipboard marker written "
                            "offer=0123456789abcdef0011223344556677 sequence=43 "
                            "path=\"C:\\Temp\\QuillbayClipboard\\QuillbayClipboard.transfer\""),
            std::string::npos);

  WriteRemoteOfferMarker(hold, seams);  // On the clipboard already: nothing more.
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(notified, 1);
}

TEST_F(RemoteOfferMarkerTest, ACopyOfTheUsersOwnOrTheDeadlineDropsTheOfferWithoutWriting) {
  struct Row {
    const char* why;
    std::uint32_t sequenceThen;
    Clock::duration after;
  };
  // Each row breaks one condition and keeps the other: sequence 41 against the held 40 at once,
  // then an unchanged 40 just past the deadline.
  for (const Row row :
       {Row{"the user copied something", 41, 0s}, Row{"2 s passed", 40, 2s + 1ns}}) {
    SCOPED_TRACE(row.why);
    // The row before dropped its offer, so a new one is held, with the same sequence and arrival
    // time.
    HoldRemoteOffer(hold, Offer(), 40, arrival);
    sequence = row.sequenceThen;
    now = arrival + row.after;
    drops = 0;
    WriteRemoteOfferMarker(hold, seams);
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(hold.remoteOffer);
  }
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(statuses.empty());
}

TEST_F(RemoteOfferMarkerTest, ABusyClipboardIsTriedAgainAndAFailedWriteThatChangedItDrops) {
  writeSucceeds = false;
  writeChanges = false;
  WriteRemoteOfferMarker(hold, seams);
  // A failed write that left the clipboard alone costs nothing, so the offer stays pending for
  // another try.
  EXPECT_TRUE(hold.markerPending);
  EXPECT_EQ(drops, 0);
  EXPECT_FALSE(lastSequence);
  EXPECT_TRUE(statuses.empty());

  writeChanges = true;  // Emptied, then the list refused.
  WriteRemoteOfferMarker(hold, seams);
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_EQ(lastSequence, 43u);
  // The new sequence is recorded even for the failed write, since the clipboard did move to 43,
  // but the guard is set on success alone. Trying again would be no use: the clipboard is no
  // longer the one the offer found at 40.
  EXPECT_FALSE(guardSequence);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(statuses,
            std::vector<std::wstring>{L"File transfer: could not write the clipboard marker"});
}

TEST_F(RemoteOfferMarkerTest, NoHeldOfferWritesNothing) {
  hold = RemoteOfferHold{};
  WriteRemoteOfferMarker(hold, seams);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(drops, 0);
}

// The real pieces over each clipboard of the build: the marker staged in a scratch folder, the
// file list written only while the clipboard is the one the offer found.
class MarkerOnClipboardTest : public testing::TestWithParam<Testing::ClipboardRigMaker> {
 protected:
  void SetUp() override {
    rig = GetParam().make();
    clipboard = rig->Clipboard();
    seams.clipboardSequence = [this] { return clipboard->SequenceNumber(); };
    seams.writeMarker = [this](const std::wstring& path, std::uint32_t expected,
                               std::uint32_t& newSequence) {
      return WriteMarkerOffer(*clipboard, rig->Window(), path, expected, newSequence);
    };
    // This is the real clock, so the two-second limit applies to these tests as well.
    seams.now = [] { return Clock::now(); };
    seams.dropRemoteOffer = [this] { hold.remoteOffer.reset(); };
    seams.setLastSequence = [](std::uint32_t) {};
    seams.setGuardSequence = [](std::uint32_t) {};
    seams.setStatusText = [](const std::wstring&) {};
    seams.notifier = [this] { ++notified; };
  }

  // A failed read and a clipboard without a file list both give an empty vector.
  std::vector<std::wstring> ClipboardPaths() {
    const Result<std::optional<ClipboardFileList>> read = ReadClipboardFileList(*clipboard);
    return read.value && *read.value ? (*read.value)->paths : std::vector<std::wstring>{};
  }

  // Declared before the manager, which needs its path; members are destroyed in reverse, so the
  // manager is gone before its folder is.
  Testing::TempFolder scratch;
  PasteMarkerManager markers{{Wide(scratch.Path()), {}}};
  std::unique_ptr<Testing::ClipboardRig> rig;
  std::shared_ptr<SystemClipboard> clipboard;
  RemoteOfferHold hold;
  MarkerWriteSeams seams;
  int notified = 0;
};

TEST_P(MarkerOnClipboardTest, TheStagedMarkerReachesTheClipboardAsAOneFileList) {
  rig->CopyAsAnotherProgram({{"", kClipboardUnicodeText, {'x', 0, 0, 0}}});
  Result<PendingRemoteOffer> staged = markers.StageOffer(Offer().offer);
  ASSERT_TRUE(Succeeded(staged));
  // The sequence is read after the other program's copy; read earlier, that copy would count as a
  // change and the offer would be dropped.
  HoldRemoteOffer(hold, *staged.value, clipboard->SequenceNumber(), Clock::now());
  WriteRemoteOfferMarker(hold, seams);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(ClipboardPaths(), std::vector<std::wstring>{markers.MarkerPath()});
}

TEST_P(MarkerOnClipboardTest, AUserCopyBeforeTheMarkerWriteDropsTheOfferAndWritesNothing) {
  Result<PendingRemoteOffer> staged = markers.StageOffer(Offer().offer);
  ASSERT_TRUE(Succeeded(staged));
  HoldRemoteOffer(hold, *staged.value, clipboard->SequenceNumber(), Clock::now());
  // Copying after the offer is held moves the sequence on. The bytes are "me" in UTF-16 with its
  // terminator, so the clipboard holds text and no file list.
  rig->CopyAsAnotherProgram({{"", kClipboardUnicodeText, {'m', 0, 'e', 0, 0, 0}}});
  WriteRemoteOfferMarker(hold, seams);
  EXPECT_FALSE(hold.remoteOffer);
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(ClipboardPaths().empty());
}

INSTANTIATE_TEST_SUITE_P(Clipboards, MarkerOnClipboardTest,
                         testing::ValuesIn(Testing::ClipboardRigs()),
                         [](const testing::TestParamInfo<Testing::ClipboardRigMaker>& info) {
                           // The name becomes part of the test's name, so GoogleTest needs it to
                           // be unique and made of letters, digits or underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace Quillbay::Components::Files
