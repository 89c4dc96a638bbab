// How a failed or cancelled job ends: what the peer is told (FERR with the message, or "file
// transfer failed" for one past 4096 bytes; FCAN when the transfer cancelled itself), the row's
// end, the status text, and the log line, which names the operation of the offer.
#include "features/file_transfer/fail_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "features/file_transfer/transfer_texts.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Files {
namespace {

using Features::TransferPhase;
using Features::TransferStatus;

struct Sent {
  std::uint64_t session;
  FileTransferPacket packet;
};

class FailJobTest : public ::testing::Test {
 protected:
  FailJobTest() {
    FileTransferPacket request;
    request.type = FileTransferType::kRequest;
    request.sessionId.fill(0x11);
    request.offerId.fill(0x22);
    request.transferId.fill(0x33);
    job = TransferJob::ForSource(request, true, 42, nullptr, {});
    board.AddJobRow(request.transferId, true, true, {"photos"});
  }

  void Fail(const Error& error) {
    FailJob(
        *job, error,
        [this](std::uint64_t session, const FileTransferPacket& packet) {
          sent.push_back({session, packet});
          return true;
        },
        board, now);
  }
  TransferStatus Row() const { return board.Transfers().at(0); }

  Features::TransferStatusBoard board;
  TransferClock::TimePoint now{};
  std::shared_ptr<TransferJob> job;
  std::vector<Sent> sent;
};

TEST_F(FailJobTest, TheFailureGoesToThePeerTheRowAndTheStatus) {
  struct Case {
    std::size_t length;
    bool sentAsItIs;
  };
  for (const Case c : {Case{4096, true}, Case{4097, false}}) {
    SCOPED_TRACE(c.length);
    sent.clear();
    board.AddJobRow(job->request.transferId, true, true, {"photos"});
    const std::string message(c.length, 'x');
    Fail(Error(ErrorCode::kFailed, message));
    const std::string text = c.sentAsItIs ? message : "file transfer failed";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].session, 42u);
    EXPECT_EQ(sent[0].packet.type, FileTransferType::kError);
    EXPECT_EQ(sent[0].packet.code, ErrorCode::kFailed);
    EXPECT_EQ(sent[0].packet.entry, 0u);
    EXPECT_EQ(sent[0].packet.text, text);
    EXPECT_EQ(sent[0].packet.transferId, job->request.transferId);
    EXPECT_EQ(sent[0].packet.offerId, job->request.offerId);
    EXPECT_FALSE(FileTransferPacket::Encode(sent[0].packet).empty()) << "the peer can be told";
    const std::wstring wide(text.begin(), text.end());
    EXPECT_EQ(Row().phase, TransferPhase::kFailed);
    EXPECT_EQ(Row().detail, wide);
    EXPECT_EQ(board.StoredStatusText(), L"File transfer failed: " + wide);
  }
}

TEST_F(FailJobTest, ATransferThatCancelledItselfSendsCancelAndEndsCancelled) {
  Network::Testing::CapturedLog log;
  job->holdActive = true;
  Fail(Error(ErrorCode::kCancelled, "conflict cancelled; committed entries=2"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].packet.type, FileTransferType::kCancel);
  EXPECT_EQ(sent[0].packet.code, 1);
  EXPECT_EQ(sent[0].packet.transferId, job->request.transferId);
  EXPECT_TRUE(job->cancel);
  EXPECT_FALSE(job->holdActive);
  EXPECT_EQ(Row().phase, TransferPhase::kCancelled);
  EXPECT_EQ(Row().detail, L"Cancelled. Unconfirmed source files are kept.");
  EXPECT_EQ(board.StoredStatusText(), L"File transfer: disconnected") << "no failure shown";
  EXPECT_NE(log.Text().find("[FileTransfer][INFO] worker failed "), std::string::npos);
}

TEST_F(FailJobTest, ACancelledJobTellsThePeerNothingMore) {
  job->cancel = true;
  Fail(Error(ErrorCode::kFailed, "socket closed"));
  EXPECT_TRUE(sent.empty()) << "whoever cancelled it has told the peer";
  EXPECT_EQ(Row().phase, TransferPhase::kCancelled);
  EXPECT_EQ(Row().detail, L"Cancelled. Unconfirmed source files are kept.");
}

// Regression: the line said "operation=copy" for a failed Cut, the request being a FREQ.
TEST_F(FailJobTest, TheLogLineSaysWhatFailedAndWhere) {
  board.Table().SetTotals(FileTransferIdToHex(job->request.transferId), 2048, 3);
  board.UpdateProgress(FileTransferIdToHex(job->request.transferId), 1024, 2048, L" sent");
  std::string text;
  {
    Network::Testing::CapturedLog log;
    Fail(Error(ErrorCode::kAccessDenied, "open source error=5"));
    text = log.Text();
  }
  const std::string ids = " transfer=" + std::string(32, '3') + " offer=" + std::string(32, '2');
  EXPECT_NE(text.find("[FileTransfer][ERROR] worker failed" + ids +
                      " generation=42 direction=send operation=cut destination=\"\""
                      " destinationCommitted=0 phase=3 transferredBytes=1024 totalBytes=2048"
                      " totalKnown=1 protocolError=4 reason=\"open source error=5\"\r\n"),
            std::string::npos)
      << text;

  job->stateDescription = "stage=commit entries=3";
  {
    Network::Testing::CapturedLog log;
    Fail(Error(ErrorCode::kCancelled, "transfer cancelled"));
    text = log.Text();
  }
  EXPECT_NE(text.find("[FileTransfer][INFO] file receive result=cancelled" + ids),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" stage=commit entries=3 protocolError=12 reason=\"transfer cancelled\""),
            std::string::npos)
      << text;
}

// A system error reads as words in the row; the peer, the status text and the log get the
// message as it was.
TEST_F(FailJobTest, TheRowReadsTheSystemErrorAsWords) {
  Network::Testing::CapturedLog log;
  Fail(Error(ErrorCode::kInsufficientSpace, "write staging error=112"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].packet.text, "write staging error=112");
  EXPECT_EQ(Row().detail, L"The disk is full (write staging error=112)");
  EXPECT_EQ(board.StoredStatusText(), L"File transfer failed: write staging error=112");
  EXPECT_NE(log.Text().find(" reason=\"write staging error=112\""), std::string::npos);
}

// A failure of the job's own connection gives way, for a second, to the peer's error, which
// says why the connection went; later, or after any other failure, the row keeps its end.
TEST_F(FailJobTest, APeersErrorSoonAfterOurConnectionFailedReplacesIt) {
  struct Case {
    const char* why;
    const char* ours;
    std::chrono::milliseconds peerAfter;
    bool replaced;
  };
  const Case cases[] = {
      {"the peer's error 900 ms later", "TLS socket send failed winError=10054",
       std::chrono::milliseconds(900), true},
      {"the peer's error 1.1 s later", "TLS socket send failed winError=10054",
       std::chrono::milliseconds(1100), false},
      {"our own disk, not our connection", "write staging error=112", std::chrono::milliseconds(10),
       false},
  };
  const std::string id = FileTransferIdToHex(job->request.transferId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    board.AddJobRow(job->request.transferId, true, true, {"photos"});
    Fail(Error(ErrorCode::kFailed, c.ours));
    const std::wstring ours = Row().detail;
    const bool replaced = board.Table().ReplaceConnectionFailure(
        id, TransferPhase::kFailed, L"Remote error: peer's reason", now + c.peerAfter,
        std::chrono::seconds(1));
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(Row().phase, TransferPhase::kFailed);
    EXPECT_EQ(Row().detail, c.replaced ? L"Remote error: peer's reason" : ours);
  }
}

// A job that its session's end stopped lost its peer: its row says "Disconnected…", and its
// log line gives that reason, not the "transfer cancelled" its wait ended with.
TEST_F(FailJobTest, AJobStoppedByItsSessionsEndReadsDisconnected) {
  Network::Testing::CapturedLog log;
  job->sessionEnded = true;
  job->cancel = true;
  Fail(Error(ErrorCode::kCancelled, "transfer cancelled"));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(Row().phase, TransferPhase::kCancelled);
  EXPECT_EQ(Row().detail, L"Disconnected. Unconfirmed source files are kept.");
  EXPECT_EQ(log.Text().find("transfer cancelled"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("[FileTransfer][INFO] worker failed "), std::string::npos);
  EXPECT_NE(log.Text().find(" reason=\"session ended\""), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace Quillbay::Components::Files
