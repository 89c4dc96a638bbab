// Transfers between two managers back to back, over the real file channel and engine on
// scratch folders, with every deadline on a clock the test moves: which requests the source
// serves, how it binds the file channel and checks the acknowledgement, how the destination
// queues its pastes, holds the source through a name conflict and checks the result, and how
// a cancellation from either side ends both jobs with nothing partial left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "tests/features/support/manager_pair.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Features::TransferPhase;
using Features::TransferStatus;
using Quillbay::Testing::WaitUntil;
using Testing::ManagerPair;
namespace Type = FileTransferType;

// The pair's methods take these indices to name a side, and a filter gets the sender's index as
// its first argument.
constexpr int kSource = 0;
constexpr int kDestination = 1;

// A file that is missing or can't be opened reads as an empty string, so a comparison with the
// expected text fails instead of throwing. Binary mode keeps the bytes as they are on disk.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// No staging folder and no marker copy: nothing but what the user can rely on.
bool HoldsNoLeftovers(const fs::path& folder) {
  // Looks at the folder's own entries and does not descend into subfolders. The iterator throws if
  // the folder does not exist, so callers create it first.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // With position 0, rfind can match at the start of the name and nowhere else, which makes it a
    // prefix test: ".Quillbay-x" counts as a leftover, "a.Quillbay-x" does not.
    if (name.rfind(".Quillbay-", 0) == 0 || name == "QuillbayClipboard.transfer") return false;
  }
  return true;
}

// Each test starts with two connected managers and the same source tree: a.txt with 5 bytes and
// d/e/f.txt with 300,000. Counting the folders d and d/e, that is four items of 300,005 bytes, the
// totals that the result wait is later computed from.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair.Begin();
    source = pair.Folder("source");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before an offer can read it.
    std::ofstream(source / "a.txt") << "alpha";
    fs::create_directories(source / "d" / "e");
    std::ofstream(source / "d" / "e" / "f.txt") << std::string(300000, 'f');
  }
  // Two roots, a file and a folder, so that a transfer has to walk the nested tree under d as well
  // as carry a plain file.
  std::vector<fs::path> Sources() { return {source / "a.txt", source / "d"}; }
  // Proves that the sources kept their full content, not merely their names. big.bin is checked
  // when it exists, since just the cancel test creates it; its size must then be 64 MiB,
  // 67,108,864 bytes.
  bool SourcesPresent() {
    if (fs::exists(source / "big.bin") && fs::file_size(source / "big.bin") != (64u << 20)) {
      return false;
    }
    return Content(source / "a.txt") == "alpha" &&
           Content(source / "d" / "e" / "f.txt") == std::string(300000, 'f');
  }
  // The id of the destination's n-th request, once sent.
  std::string RequestId(std::size_t n) {
    // The index n counts from 0 while AwaitSent takes a number of packets, so the first request, n
    // = 0, waits for one packet. If none comes in time, the empty id makes the caller's row check
    // fail.
    if (!pair.AwaitSent(kDestination, Type::kRequest, n + 1)) return "";
    return FileTransferIdToHex(pair.SentBy(kDestination, Type::kRequest).at(n).transferId);
  }
  // The row of `id` on `side` once it reached a final phase.
  std::optional<TransferStatus> FinalRow(int side, const std::string& id) {
    // Polls fresh snapshots of the rows until one with this id is final. The outcome of WaitUntil
    // can be ignored, because an empty result already says that the wait ran out.
    std::optional<TransferStatus> found;
    WaitUntil([&] {
      for (const TransferStatus& row : pair.Manager(side).Transfers()) {
        if (row.transferId == id && Features::IsFinalPhase(row.phase)) found = row;
      }
      return found.has_value();
    });
    return found;
  }
  // The fatal assertion leaves this helper and not the calling test: when the source has no final
  // row, the destination is not looked at and the caller goes on with a recorded failure.
  void ExpectBothRows(const std::string& id, TransferPhase phase) {
    for (int side : {kSource, kDestination}) {
      SCOPED_TRACE(side == kSource ? "source" : "destination");
      const std::optional<TransferStatus> row = FinalRow(side, id);
      ASSERT_TRUE(row.has_value());
      EXPECT_EQ(row->phase, phase) << Utf16ToUtf8(row->detail);
    }
  }
  // The open conflict question on the destination, once asked.
  std::optional<FileConflictRequest> AwaitConflict() {
    // Gives back an empty optional when no question is asked in time, so callers assert on it
    // before they read the request.
    std::optional<FileConflictRequest> request;
    WaitUntil([&] {
      request = pair.Manager(kDestination).PendingConflict();
      return request.has_value();
    });
    return request;
  }
  // The user pasted and the transfer began; the destination holds a conflict question.
  std::optional<FileConflictRequest> PasteIntoConflict(const fs::path& dest) {
    // The caller must have put something named a.txt into the folder first, or no question arises.
    // A function that returns a value can't use the ASSERT macros, hence the EXPECT here.
    EXPECT_TRUE(pair.Offer({source / "a.txt"}, false));
    pair.Paste(dest);
    return AwaitConflict();
  }
  // Delivered from the destination's side: a request of its own making for the held offer.
  FileTransferPacket RequestFor(const FileTransferPacket& offer) {
    // Copying the offer keeps its ids, so the source can match the request to what it holds. The
    // new transfer id makes each call a separate request, even for the same offer.
    FileTransferPacket request = offer;
    request.type = Type::kRequest;
    request.transferId = NewTransferId();
    return request;
  }
  // The pair's record spans the whole test, so replies are picked by transfer id; an answer to an
  // earlier request can't be mistaken for one to this request.
  std::vector<FileTransferPacket> RepliesTo(const FileTransferPacket& request, std::uint32_t type) {
    std::vector<FileTransferPacket> found;
    for (const FileTransferPacket& packet : pair.SentBy(kSource, type)) {
      if (packet.transferId == request.transferId) found.push_back(packet);
    }
    return found;
  }

  ManagerPair pair;
  fs::path source;
};

TEST_F(TransferTest, ACopyServesTwoPastesInTurnAndACutServesOne) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "copy");
    // The record of sent packets grows across both rounds. The copy round makes two requests, so
    // the cut round starts with 2 here and finds its own request at index 2.
    const std::size_t requests = pair.SentBy(kDestination, Type::kRequest).size();
    ASSERT_TRUE(pair.Offer(Sources(), cut));
    const FileTransferPacket offer = pair.SentBy(kSource, Type::kOffer).back();
    const fs::path first = pair.Folder(cut ? "cut1" : "copy1");
    pair.Paste(first);
    const std::string id = RequestId(requests);
    ExpectBothRows(id, TransferPhase::kCompleted);
    EXPECT_EQ(Content(first / "a.txt"), "alpha");
    EXPECT_EQ(Content(first / "d" / "e" / "f.txt"), std::string(300000, 'f'));
    // The marker copy may be removed a little after the row becomes final, so this is polled and
    // not checked once.
    EXPECT_TRUE(WaitUntil([&] { return HoldsNoLeftovers(first); })) << "the marker copy goes";
    if (!cut) {
      EXPECT_TRUE(SourcesPresent());
      // The second paste uses the same offer, without a new one in between: a completed Copy
      // leaves its offer usable.
      const fs::path second = pair.Folder("copy2");
      pair.Paste(second);
      const std::string secondId = RequestId(requests + 1);
      EXPECT_NE(secondId, id);
      ExpectBothRows(secondId, TransferPhase::kCompleted);
      EXPECT_EQ(Content(second / "a.txt"), "alpha");
      continue;
    }
    // Checked without polling: the source's row must not read completed before the files of the
    // Cut are gone.
    EXPECT_FALSE(fs::exists(source / "a.txt")) << "a completed Cut deletes its sources";
    const FileTransferPacket revoke = pair.SentBy(kSource, Type::kRevoke).back();
    EXPECT_EQ(revoke.code, 2);
    EXPECT_EQ(revoke.offerId, offer.offerId);
    // The request is made by hand with a new transfer id. Repeating the old id would instead bring
    // back the remembered result of the finished transfer.
    const FileTransferPacket again = RequestFor(offer);
    pair.Deliver(kDestination, again);
    ASSERT_TRUE(WaitUntil([&] { return !RepliesTo(again, Type::kError).empty(); }));
    const FileTransferPacket refused = RepliesTo(again, Type::kError).at(0);
    EXPECT_EQ(refused.code, ErrorCode::kOfferExpired);
    EXPECT_EQ(refused.text, "the files were already moved");
  }
}

TEST_F(TransferTest, ARepeatedRequestGetsItsRememberedResultAndStartsNothing) {
  ASSERT_TRUE(pair.Offer(Sources(), false));
  pair.Paste(pair.Folder("dest"));
  const std::string id = RequestId(0);
  ExpectBothRows(id, TransferPhase::kCompleted);
  // Taken from the record, so the repeat carries the transfer id of the finished job, by which the
  // source recognises it.
  const FileTransferPacket request = pair.SentBy(kDestination, Type::kRequest).at(0);
  // The first result has to be on record before the repeat goes out; otherwise the wait for two
  // results could not tell the replayed one from the original.
  ASSERT_TRUE(pair.AwaitSent(kSource, Type::kResult));
  pair.Deliver(kDestination, request);
  ASSERT_TRUE(pair.AwaitSent(kSource, Type::kResult, 2));
  const std::vector<FileTransferPacket> results = pair.SentBy(kSource, Type::kResult);
  // The whole packet is compared, so the replayed answer must match in its ids and outcome and not
  // just in its type.
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(pair.SentBy(kSource, Type::kReady).size(), 1u) << "nothing started again";
  EXPECT_EQ(pair.Manager(kSource).Transfers().size(), 1u);
}

TEST_F(TransferTest, ARequestWhileBusyIsRefusedAndItsIdIsNeverServed) {
  ASSERT_TRUE(pair.Offer(Sources(), false));
  const FileTransferPacket offer = pair.SentBy(kSource, Type::kOffer).back();
  // Nobody connects: the source's job stays in the wait for the file channel.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    return !(from == kSource && packet.type == Type::kReady);
  });
  // Both requests name the same offer but have different transfer ids, so the second is a
  // competing transfer and not a repeat of the first.
  const FileTransferPacket first = RequestFor(offer);
  const FileTransferPacket second = RequestFor(offer);
  pair.Deliver(kDestination, first);
  // A packet that the filter holds back still counts as sent. Its FRDY shows that the first job is
  // under way before the second request arrives.
  ASSERT_TRUE(pair.AwaitSent(kSource, Type::kReady));
  pair.Deliver(kDestination, second);
  ASSERT_TRUE(WaitUntil([&] { return !RepliesTo(second, Type::kError).empty(); }));
  EXPECT_EQ(RepliesTo(second, Type::kError).at(0).code, ErrorCode::kLimitExceeded);
  EXPECT_EQ(RepliesTo(second, Type::kError).at(0).text, "sender busy");

  // The copy keeps the ids of the first request, so the cancel hits the running job and not the
  // refused one.
  FileTransferPacket cancel = first;
  cancel.type = Type::kCancel;
  cancel.code = 1;
  pair.Deliver(kDestination, cancel);
  const std::optional<TransferStatus> row =
      FinalRow(kSource, FileTransferIdToHex(first.transferId));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->phase, TransferPhase::kCancelled);
  // The row may be final while the event thread still holds the job. Sending the second request
  // again before the job is gone would meet the busy refusal once more and prove nothing about the
  // burnt id.
  ASSERT_TRUE(WaitUntil([&] {
    bool idle = false;
    pair.OnEventThread(kSource, [&](FileTransferManager::Impl& impl) { idle = !impl.sourceJob; });
    return idle;
  }));
  pair.Deliver(kDestination, second);
  // The empty task runs on the event thread after the delivery, so the checks below, which expect
  // nothing new, don't pass merely because the request was still waiting.
  pair.OnEventThread(kSource, [](FileTransferManager::Impl&) {});
  EXPECT_EQ(RepliesTo(second, Type::kError).size(), 1u);
  EXPECT_TRUE(RepliesTo(second, Type::kReady).empty()) << "a burnt id is never served";
  EXPECT_TRUE(SourcesPresent());
}

TEST_F(TransferTest, AConnectionThatDoesNotOpenTheTransferIsClosedUntilTheOpenDeadline) {
  struct Case {
    std::chrono::seconds advance;
    bool binds;
    const char* why;
  };
  // The advance is applied after the stranger was turned away. With 0 s the open deadline still
  // lies ahead; with 31 s it is one second past the 30 s that the source allows.
  const Case cases[] = {
      {0s, true, "the next connection that repeats the ids and token is bound"},
      {31s, false, "no connection is taken 30 s after FRDY"},
  };
  // The test plays the destination itself through its own channels, so the FRDY is read from the
  // record and kept from the real manager.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    return !(from == kSource && packet.type == Type::kReady);
  });
  const std::atomic<bool> cancel{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(pair.Offer(Sources(), false));
    const FileTransferPacket request = RequestFor(pair.SentBy(kSource, Type::kOffer).back());
    // Captured anew for each case, so the log line checked at the end must come from this round's
    // stranger.
    Network::Testing::CapturedLog log;
    pair.Deliver(kDestination, request);
    ASSERT_TRUE(WaitUntil([&] { return !RepliesTo(request, Type::kReady).empty(); }));
    const FileTransferPacket ready = RepliesTo(request, Type::kReady).at(0);
    const DeviceKey key = Network::TlsIdentityKeySha256().value_or(DeviceKey{});

    FileTransferChannel stranger;
    ASSERT_TRUE(stranger.Connect("::1", ready.endpoint, cancel, key).error == std::nullopt);
    FileTransferPacket wrong = ready;
    wrong.type = Type::kOpen;
    // Flipping one bit makes the token differ from the right one whatever its value, while the ids
    // and endpoint stay correct. The token alone must be enough to turn the connection away.
    wrong.token[0] ^= 1;
    ASSERT_FALSE(stranger.Send(wrong, cancel).error);
    // The channel's own deadlines run on the real steady clock; moving the pair's clock does not
    // shorten this wait.
    ASSERT_TRUE(stranger.Receive(cancel, std::chrono::steady_clock::now() + 20s).error)
        << "the stranger's connection is closed";
    pair.clock->Advance(c.advance);

    FileTransferChannel destination;
    FileTransferPacket open = ready;
    open.type = Type::kOpen;
    // Not asserted here, because after the deadline the connection may fail at once or at the
    // send. The late case is judged by the error the source reports.
    const bool connected = !destination.Connect("::1", ready.endpoint, cancel, key).error &&
                           !destination.Send(open, cancel).error;
    if (c.binds) {
      ASSERT_TRUE(connected);
      // Metadata as the first packet shows that the source bound this connection and began the
      // transfer, even though a wrong one had come before it.
      const Result<FileTransferPacket> first =
          destination.Receive(cancel, std::chrono::steady_clock::now() + 20s);
      ASSERT_TRUE(first.value.has_value());
      EXPECT_EQ(first.value->type, Type::kMetadata);
      // Stops the job once binding is proven, so no file data has to be taken and the source is
      // free for the next case.
      FileTransferPacket stop = request;
      stop.type = Type::kCancel;
      stop.code = 1;
      pair.Deliver(kDestination, stop);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !RepliesTo(request, Type::kError).empty(); }));
      const FileTransferPacket failure = RepliesTo(request, Type::kError).at(0);
      EXPECT_EQ(failure.code, ErrorCode::kTimedOut) << failure.text;
    }
    // Either ending will do here, cancelled in the first case and failed in the second; what
    // counts is that the job has ended before the next offer.
    ASSERT_TRUE(FinalRow(kSource, FileTransferIdToHex(request.transferId)).has_value());
    EXPECT_TRUE(SourcesPresent());
    EXPECT_NE(log.Text().find("invalid FILE_OPEN; closing unbound channel"), std::string::npos);
  }
}

TEST_F(TransferTest, AnAcknowledgementOneByteOffFailsTheCutAndDeletesNothing) {
  // The filter gets the packet by reference and may change it on its way. The size goes up by one
  // and everything else stays as the destination wrote it.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    if (from == kDestination && packet.type == Type::kAck) ++packet.size;
    return true;
  });
  ASSERT_TRUE(pair.Offer(Sources(), true));
  pair.Paste(pair.Folder("dest"));
  const std::string id = RequestId(0);
  const std::optional<TransferStatus> sourceRow = FinalRow(kSource, id);
  ASSERT_TRUE(sourceRow.has_value());
  EXPECT_EQ(sourceRow->phase, TransferPhase::kFailed);
  // The source words the failure and the destination shows the same text behind "Remote error: ",
  // so both rows name one cause.
  EXPECT_EQ(sourceRow->detail, L"ACK totals mismatch");
  const std::optional<TransferStatus> destinationRow = FinalRow(kDestination, id);
  ASSERT_TRUE(destinationRow.has_value());
  EXPECT_EQ(destinationRow->detail, L"Remote error: ACK totals mismatch");
  EXPECT_TRUE(SourcesPresent());
  EXPECT_TRUE(pair.SentBy(kSource, Type::kResult).empty());
}

TEST_F(TransferTest, ASecondPasteWaitsForTheFirstJobAndGetsItsOwnId) {
  // The filter copies the destination's rows at the moment a request goes out. Reading them after
  // both transfers had ended could no longer show what was listed in between.
  std::vector<std::vector<TransferStatus>> rowsAtRequest;
  pair.SetFilter([&](int from, FileTransferPacket& packet) {
    if (from == kDestination && packet.type == Type::kRequest) {
      rowsAtRequest.push_back(pair.Manager(kDestination).Transfers());
    }
    return true;
  });
  ASSERT_TRUE(pair.Offer(Sources(), false));
  const fs::path first = pair.Folder("first");
  const fs::path second = pair.Folder("second");
  // Pasted back to back without waiting, so the second paste can arrive while the first job still
  // runs and has to be queued.
  pair.Paste(first);
  pair.Paste(second);
  const std::string firstId = RequestId(0);
  const std::string secondId = RequestId(1);
  EXPECT_NE(firstId, secondId);
  ExpectBothRows(secondId, TransferPhase::kCompleted);
  // A new row drops only finished ones: the first transfer's row was gone when the second
  // request went out, and its result had come before.
  ASSERT_EQ(rowsAtRequest.size(), 2u);
  for (const TransferStatus& row : rowsAtRequest[1]) EXPECT_NE(row.transferId, firstId);
  // Empty optionals keep "not found" apart from index 0, which is a valid place in the record.
  std::optional<std::size_t> firstResult;
  std::optional<std::size_t> secondRequest;
  const std::vector<Testing::Sent> sent = pair.SentPackets();
  // The record holds both sides' packets in the order they were sent, so comparing two indices
  // compares the moments of the result and the request.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const std::string id = FileTransferIdToHex(sent[i].packet.transferId);
    if (sent[i].packet.type == Type::kResult && id == firstId) firstResult = i;
    if (sent[i].packet.type == Type::kRequest && id == secondId) secondRequest = i;
  }
  ASSERT_TRUE(firstResult && secondRequest);
  EXPECT_LT(*firstResult, *secondRequest) << "the second request waited for the first job";
  for (const fs::path& folder : {first, second}) {
    EXPECT_EQ(Content(folder / "a.txt"), "alpha");
    EXPECT_TRUE(WaitUntil([&] { return HoldsNoLeftovers(folder); }));
  }
}

TEST_F(TransferTest, ASourceThatNeverGetsReadyIsGivenUpAfter120Seconds) {
  // The request counts as sent but never reaches the source, so the destination waits for a
  // readiness that can't come.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    return !(from == kDestination && packet.type == Type::kRequest);
  });
  ASSERT_TRUE(pair.Offer(Sources(), false));
  const fs::path dest = pair.Folder("dest");
  pair.Paste(dest);
  const std::string id = RequestId(0);
  // The limit is exclusive: at exactly 120 s the job must still be there, and the further second
  // brings the clock to 121 s, past it.
  pair.clock->Advance(120s);
  pair.OnEventThread(kDestination, [](FileTransferManager::Impl& impl) {
    EXPECT_TRUE(impl.destinationJob) << "120 s are not yet too long";
  });
  pair.clock->Advance(1s);
  const std::optional<TransferStatus> row = FinalRow(kDestination, id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->phase, TransferPhase::kFailed);
  // The user's row adds the advice to paste again, while the peer and the status text get just the
  // reason.
  EXPECT_EQ(row->detail, L"Source preparation timed out. Please paste again.");
  ASSERT_TRUE(pair.AwaitSent(kDestination, Type::kError));
  const FileTransferPacket error = pair.SentBy(kDestination, Type::kError).at(0);
  EXPECT_EQ(FileTransferIdToHex(error.transferId), id);
  EXPECT_EQ(error.code, ErrorCode::kTimedOut);
  EXPECT_EQ(error.text, "source preparation timed out");
  EXPECT_TRUE(WaitUntil([&] { return HoldsNoLeftovers(dest); })) << "the marker copy goes";
  EXPECT_TRUE(WaitUntil([&] {
    return pair.Manager(kDestination).StatusText() ==
           L"File transfer: source preparation timed out";
  }));
}

TEST_F(TransferTest, APasteAfterTheOfferWasWithdrawnStartsNothing) {
  ASSERT_TRUE(pair.Offer(Sources(), false));
  // The offer is copied out while the destination still holds it, because queueing the paste needs
  // it after the manager has dropped it.
  FileTransferPacket offer;
  pair.OnEventThread(kDestination, [&](FileTransferManager::Impl& impl) {
    offer = impl.remote.remoteOffer->offer;
  });
  const fs::path marker = [&] {
    const std::vector<std::wstring> onClipboard = pair.Clipboard(kDestination).Files();
    return PathFromWide(onClipboard.at(0));
  }();
  // Replacing the files on the source's clipboard with text is what withdraws the offer; the
  // manager is then told of the change by hand.
  pair.Clipboard(kSource).SetText();
  pair.Manager(kSource).HandleClipboardUpdate();
  ASSERT_TRUE(pair.AwaitSent(kSource, Type::kRevoke));
  const fs::path dest = pair.Folder("dest");
  Quillbay::Testing::CopyAsExplorer(marker, dest / kPasteMarkerName);
  // Stands in for the Shell's report of the pasted copy. Running on the event thread keeps the
  // check, the recognition and the queueing together, with no other event between them.
  pair.OnEventThread(kDestination, [&](FileTransferManager::Impl& impl) {
    EXPECT_FALSE(impl.remote.remoteOffer) << "the withdrawn offer was dropped";
    Result<std::shared_ptr<PasteMarkerManager::Paste>> paste =
        impl.markers.Recognise(dest / kPasteMarkerName);
    ASSERT_TRUE(paste.value && *paste.value);
    impl.QueuePaste(offer, *paste.value);
  });
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(dest / kPasteMarkerName); }))
      << "the pasted copy goes";
  // Lets the event thread finish what is queued before the test looks for a request that must not
  // exist.
  pair.OnEventThread(kDestination, [](FileTransferManager::Impl&) {});
  EXPECT_TRUE(pair.SentBy(kDestination, Type::kRequest).empty());
  // The user is told why nothing came.
  const std::vector<TransferStatus> rows = pair.Manager(kDestination).Transfers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].phase, TransferPhase::kFailed);
  EXPECT_EQ(rows[0].detail, L"Nothing to paste: the other computer no longer offers these files.");
}

TEST_F(TransferTest, HoldsKeepTheSourceWaitingThroughAFiveMinuteConflict) {
  const fs::path dest = pair.Folder("dest");
  // A different file of the same name raises the conflict; its content later shows whether Replace
  // took effect.
  std::ofstream(dest / "a.txt") << "older";
  const std::optional<FileConflictRequest> question = PasteIntoConflict(dest);
  ASSERT_TRUE(question.has_value());
  EXPECT_TRUE(question->replaceAllowed);
  const std::string id = RequestId(0);
  // The shared pointer keeps the job readable for the test even if the manager lets go of it
  // meanwhile.
  std::shared_ptr<TransferJob> sending;
  pair.OnEventThread(kSource, [&](FileTransferManager::Impl& impl) { sending = impl.sourceJob; });
  ASSERT_TRUE(sending);
  // Each hold moves the source's deadline to 30 s after its arrival.
  const auto heldUntilNowPlus30s = [&] {
    // The deadline is shared with other threads, so it is read under its mutex. The exact
    // comparison works because the scripted clock stands still until the next step.
    return WaitUntil([&] {
      std::lock_guard lock(sending->replyMutex);
      return sending->ackDeadline == pair.clock->Now() + 30s;
    });
  };
  // 150 steps of 2 s make 300 s, ten times the 30 s that a single hold grants. Without renewed
  // holds the source would give up early in the loop.
  for (int step = 0; step < 150; ++step) {
    // Counted before the clock moves, so that one more hold has to follow this step.
    const std::size_t holds = pair.SentBy(kDestination, Type::kHold).size();
    pair.clock->Advance(2s);
    ASSERT_TRUE(pair.AwaitSent(kDestination, Type::kHold, holds + 1)) << "step " << step;
    // The clock may not move on until the source has taken the hold. Otherwise the deadline would
    // be set from a later time, or the next step would eat into the old one.
    ASSERT_TRUE(heldUntilNowPlus30s()) << "step " << step;
  }
  pair.OnEventThread(kSource, [](FileTransferManager::Impl&) {});
  const std::vector<TransferStatus> sourceRows = pair.Manager(kSource).Transfers();
  ASSERT_EQ(sourceRows.size(), 1u);
  EXPECT_EQ(sourceRows[0].phase, TransferPhase::kWaitingForPeer) << "still waiting after 5 min";
  pair.Manager(kDestination)
      .ResolveConflict(question->requestId, FileConflictDecision{ConflictChoice::kReplace, 0});
  ExpectBothRows(id, TransferPhase::kCompleted);
  EXPECT_EQ(Content(dest / "a.txt"), "alpha");
}

TEST_F(TransferTest, ReplaceIsRefusedForAFolderAndSkipIsTaken) {
  const fs::path dest = pair.Folder("dest");
  // A folder with the name of the incoming file: the question is asked as usual, but Replace is
  // not on offer.
  fs::create_directories(dest / "a.txt");
  const std::optional<FileConflictRequest> question = PasteIntoConflict(dest);
  ASSERT_TRUE(question.has_value());
  EXPECT_FALSE(question->replaceAllowed);
  pair.Manager(kDestination)
      .ResolveConflict(question->requestId, FileConflictDecision{ConflictChoice::kReplace, 0});
  const std::optional<FileConflictRequest> still = pair.Manager(kDestination).PendingConflict();
  ASSERT_TRUE(still.has_value()) << "Replace changed nothing";
  // The same request id shows that the refused answer left the question open and did not raise a
  // new one.
  EXPECT_EQ(still->requestId, question->requestId);
  pair.Manager(kDestination)
      .ResolveConflict(question->requestId, FileConflictDecision{ConflictChoice::kSkip, 0});
  const std::string id = RequestId(0);
  ExpectBothRows(id, TransferPhase::kCompleted);
  // A skipped entry does not fail the transfer. The offer holds one file, which is entry 1, so the
  // list sent with the acknowledgement is exactly {1}.
  ASSERT_EQ(pair.SentBy(kDestination, Type::kAckSkipped).size(), 1u);
  EXPECT_EQ(pair.SentBy(kDestination, Type::kAckSkipped).at(0).skipped,
            std::vector<std::uint32_t>{1});
  EXPECT_TRUE(fs::is_directory(dest / "a.txt"));
}

TEST_F(TransferTest, ACopyAnsweredAsAMoveIsAMismatch) {
  // The result still arrives, but with its status changed to 1, which does not fit the Copy that
  // the destination asked for.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    if (from == kSource && packet.type == Type::kResult) packet.status = 1;
    return true;
  });
  ASSERT_TRUE(pair.Offer(Sources(), false));
  const fs::path dest = pair.Folder("dest");
  pair.Paste(dest);
  const std::optional<TransferStatus> row = FinalRow(kDestination, RequestId(0));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->phase, TransferPhase::kFailed);
  EXPECT_EQ(row->detail, L"RESULT operation mismatch");
  // The destination commits its files before it hears the result, so a bad result fails the row
  // without taking the files back.
  EXPECT_EQ(Content(dest / "a.txt"), "alpha") << "what was committed stays";
}

// Regression: the destination gave up on the result 30 s after its acknowledgement, while a
// Cut's source may answer up to 30 s after the acknowledgement arrives; a move that
// succeeded late was reported as "RESULT timeout; destination retained".
TEST_F(TransferTest, ACutAnsweredFortySecondsAfterTheAcknowledgementCompletesOnBothSides) {
  // The result is held and not lost: ReleaseHeld delivers it later, as if the source had answered
  // slowly.
  pair.SetFilter([](int from, FileTransferPacket& packet) {
    return !(from == kSource && packet.type == Type::kResult);
  });
  ASSERT_TRUE(pair.Offer(Sources(), true));
  const fs::path dest = pair.Folder("dest");
  pair.Paste(dest);
  ASSERT_TRUE(pair.AwaitSent(kSource, Type::kResult));
  // Four items of 300,005 bytes: 60 s and 50 ms an item.
  ASSERT_EQ(ResultWaitFor(4, 300005), 60s + 200ms);
  // The destination must already be waiting with its deadline fixed before the clock jumps. If it
  // began to wait afterwards, the 40 s would not count against its limit.
  ASSERT_TRUE(pair.clock->AwaitWaiter(pair.clock->Now() + ResultWaitFor(4, 300005)))
      << "the destination waits for the result";
  // 40 s lies past the 30 s of the old limit and leaves 20.2 s of the 60.2 s wait.
  pair.clock->Advance(40s);
  pair.ReleaseHeld();
  ExpectBothRows(RequestId(0), TransferPhase::kCompleted);
  EXPECT_EQ(Content(dest / "a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(source / "a.txt"));
}

TEST_F(TransferTest, ADecisionAfterTheCancelStillEndsCancelled) {
  const fs::path dest = pair.Folder("dest");
  std::ofstream(dest / "a.txt") << "older";
  const std::optional<FileConflictRequest> question = PasteIntoConflict(dest);
  ASSERT_TRUE(question.has_value());
  const std::string id = RequestId(0);
  std::shared_ptr<TransferJob> receiving;
  pair.OnEventThread(kDestination,
                     [&](FileTransferManager::Impl& impl) { receiving = impl.destinationJob; });
  ASSERT_TRUE(receiving);
  pair.Manager(kDestination).Cancel(id);
  // Cancel may take effect on another thread, so the test waits for the flag. That makes certain
  // that the decision comes after the cancel.
  ASSERT_TRUE(WaitUntil([&] { return receiving->cancel.load(); }));
  pair.Manager(kDestination)
      .ResolveConflict(question->requestId, FileConflictDecision{ConflictChoice::kReplace, 0});
  ExpectBothRows(id, TransferPhase::kCancelled);
  // The older content shows that the late Replace was not carried out.
  EXPECT_EQ(Content(dest / "a.txt"), "older");
  EXPECT_TRUE(WaitUntil([&] { return HoldsNoLeftovers(dest); }));
  EXPECT_TRUE(SourcesPresent());
}

TEST_F(TransferTest, ACancelFromEitherSideEndsBothJobsAndKeepsEverything) {
  enum class Stage { kBeforeReady, kDuringData, kDuringConflict, kAtCommit };
  struct Case {
    Stage stage;
    int side;
    const char* why;
  };
  const Case cases[] = {
      {Stage::kBeforeReady, kDestination, "destination, before FRDY"},
      {Stage::kBeforeReady, kSource, "source, before FRDY"},
      {Stage::kDuringData, kDestination, "destination, while data flows"},
      {Stage::kDuringData, kSource, "source, while data flows"},
      {Stage::kDuringConflict, kDestination, "destination, during the conflict question"},
      {Stage::kDuringConflict, kSource, "source, during the conflict question"},
      {Stage::kAtCommit, kDestination, "destination, as the commit begins"},
      {Stage::kAtCommit, kSource, "source, as the commit begins"},
  };
  // The hold that begins the commit comes from the receiving job's thread; the heartbeat that
  // may follow it at once comes from the event thread, which must stay free here.
  std::thread::id destinationEvents;
  // The event thread's id is recorded once, so that the filter can tell on which thread a hold is
  // being sent.
  pair.OnEventThread(kDestination, [&](FileTransferManager::Impl&) {
    destinationEvents = std::this_thread::get_id();
  });
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path dest = pair.Folder("dest" + std::to_string(round));
    std::ofstream(dest / "a.txt") << "older";
    // The filter can run on more than one thread. The atomic exchange lets the first matching hold
    // trigger the cancel and makes later ones pass straight through.
    std::atomic<bool> cancelled{false};
    pair.SetFilter([&](int from, FileTransferPacket& packet) {
      if (c.stage == Stage::kAtCommit && from == kDestination && packet.type == Type::kHold &&
          std::this_thread::get_id() != destinationEvents && !cancelled.exchange(true)) {
        // The receiver holds the source as its commit begins: the cancel lands right then.
        pair.Manager(c.side).Cancel(FileTransferIdToHex(packet.transferId));
        std::shared_ptr<TransferJob> receiving;
        // This runs on the receiving job's thread, which stays inside the filter until its cancel
        // flag is set, so the commit can't get ahead of the cancel. On the event thread the same
        // call would wait for itself.
        pair.OnEventThread(kDestination, [&](FileTransferManager::Impl& impl) {
          receiving = impl.destinationJob;
        });
        EXPECT_TRUE(WaitUntil([&] { return receiving && receiving->cancel.load(); }));
      }
      // Withholding FRDY keeps the transfer in the stage before the file channel opens, so the
      // cancel can't come too late for it.
      return !(c.stage == Stage::kBeforeReady && from == kSource && packet.type == Type::kReady);
    });
    // Without the older file no question is asked, so the hold from the job's thread is the one
    // that begins the commit.
    if (c.stage == Stage::kAtCommit) fs::remove(dest / "a.txt");
    // Large enough that the cancel lands long before the last byte.
    const fs::path big = source / "big.bin";
    // Written once and used by both data cases; from then on SourcesPresent also checks its size.
    if (c.stage == Stage::kDuringData && !fs::exists(big)) {
      std::ofstream(big, std::ios::binary) << std::string(std::size_t{64} << 20, 'b');
    }
    ASSERT_TRUE(pair.Offer({c.stage == Stage::kDuringData ? big : source / "a.txt"}, false));
    pair.Paste(dest);
    // The round serves as index here and as a count afterwards. In the first case request 0 is
    // read and the round becomes 1, so the wait below is for one FRDY; in the second it is for
    // two.
    const std::string id = RequestId(round++);
    if (c.stage == Stage::kBeforeReady) {
      ASSERT_TRUE(pair.AwaitSent(kSource, Type::kReady, round));
      pair.Manager(c.side).Cancel(id);
    } else if (c.stage == Stage::kDuringData) {
      // Bytes counted on the destination prove that data has really arrived, so the cancel falls
      // within the data stage and not before it.
      ASSERT_TRUE(WaitUntil([&] {
        for (const TransferStatus& row : pair.Manager(kDestination).Transfers()) {
          if (row.transferId == id && row.transferredBytes > 0) return true;
        }
        return false;
      }));
      pair.Manager(c.side).Cancel(id);
    } else if (c.stage == Stage::kDuringConflict) {
      ASSERT_TRUE(AwaitConflict().has_value());
      pair.Manager(c.side).Cancel(id);
    }
    ExpectBothRows(id, TransferPhase::kCancelled);
    EXPECT_FALSE(fs::exists(dest / "big.bin")) << "no partial file";
    if (c.stage == Stage::kAtCommit) {
      EXPECT_FALSE(fs::exists(dest / "a.txt")) << "nothing was committed";
    } else {
      // In the data cases the incoming file is big.bin, so a.txt is not touched at all; in the
      // conflict cases the question was never answered with Replace.
      EXPECT_EQ(Content(dest / "a.txt"), "older");
    }
    EXPECT_TRUE(WaitUntil([&] { return HoldsNoLeftovers(dest); }));
    EXPECT_TRUE(SourcesPresent());
    // A cancel must also withdraw the open question, or the user would be asked about a transfer
    // that has ended.
    EXPECT_FALSE(pair.Manager(kDestination).PendingConflict().has_value());
    // Both sides are idle again before the next case.
    ASSERT_TRUE(WaitUntil([&] {
      // Starts from true on each attempt and is cleared by a side that still holds a job. A source
      // that is still busy would refuse the next case's request.
      bool idle = true;
      for (int side : {kSource, kDestination}) {
        pair.OnEventThread(side, [&](FileTransferManager::Impl& impl) {
          idle = idle && !impl.sourceJob && !impl.destinationJob;
        });
      }
      return idle;
    }));
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
