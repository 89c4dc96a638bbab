// A job's wait for the peer's reply, on a clock the test moves: the acknowledgement waits 30 s,
// or as long as the destination keeps holding plus 30 s, never beyond 30 minutes; the result
// waits 60 s whatever the holds; a cancelled job ends with "transfer cancelled" even with its
// reply in hand.
#include "features/file_transfer/transfer_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tests/features/support/scripted_transfer_clock.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Testing::ScriptedTransferClock;

constexpr auto kHangGuard = 20s;

// WaitForReply on a thread of its own, as a job's worker runs it.
class Waiter {
 public:
  Waiter(TransferJob& job, bool result, ScriptedTransferClock& clock)
      : job(job), thread([this, result, &clock] {
          outcome.set_value(WaitForReply(this->job, result, clock));
        }) {}
  ~Waiter() {
    job.Cancel();  // Ends a wait that a failed test left running.
    thread.join();
  }

  // The outcome, once the wait has ended; none if it does not end before the hang guard.
  std::optional<Result<FileTransferPacket>> Outcome() {
    if (future.wait_for(kHangGuard) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  bool Ended() { return future.wait_for(0s) == std::future_status::ready; }

 private:
  TransferJob& job;
  std::promise<Result<FileTransferPacket>> outcome;
  std::future<Result<FileTransferPacket>> future = outcome.get_future();
  std::thread thread;
};

void ExpectError(const std::optional<Result<FileTransferPacket>>& outcome, std::uint16_t code,
                 const std::string& message) {
  ASSERT_TRUE(outcome.has_value()) << "the wait did not end";
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_EQ(outcome->error->code, code);
  EXPECT_EQ(outcome->error->message, message);
}

class TransferJobWait : public ::testing::Test {
 protected:
  ScriptedTransferClock clock;
  TransferJob job{clock.Now()};
  const TransferJob::TimePoint start = clock.Now();
};

TEST_F(TransferJobWait, AnAcknowledgementNeverHeldEndsAfterThirtySeconds) {
  Waiter waiter(job, false, clock);
  ASSERT_TRUE(clock.AwaitWaiter(start + 30s));
  clock.Advance(30s - 1ns);
  ASSERT_TRUE(clock.AwaitWaiter(start + 30s));
  EXPECT_FALSE(waiter.Ended());
  clock.Advance(1ns);
  ExpectError(waiter.Outcome(), ErrorCode::kTimedOut, "ACK timeout; source retained");
}

TEST_F(TransferJobWait, HoldsEveryTwoSecondsKeepTheSourceWaitingUntilThirtySecondsAfterTheLast) {
  Waiter waiter(job, false, clock);
  ASSERT_TRUE(clock.AwaitWaiter(start + 30s)) << "the wait began at the start";
  for (int hold = 0; hold < 40; ++hold) {
    clock.Advance(2s);
    job.ExtendAckDeadline(clock.Now() + 30s);
    ASSERT_TRUE(clock.AwaitWaiter(clock.Now() + 30s)) << "hold " << hold;
  }
  const TransferJob::TimePoint lastHold = clock.Now();
  EXPECT_EQ(lastHold, start + 80s);
  clock.Advance(30s - 1ns);
  ASSERT_TRUE(clock.AwaitWaiter(lastHold + 30s));
  EXPECT_FALSE(waiter.Ended());
  clock.Advance(1ns);
  ExpectError(waiter.Outcome(), ErrorCode::kTimedOut, "ACK timeout; source retained");
  EXPECT_EQ(clock.Now(), start + 110s);
}

TEST_F(TransferJobWait, HoldsNeverKeepTheSourceWaitingBeyondThirtyMinutes) {
  Waiter waiter(job, false, clock);
  ASSERT_TRUE(clock.AwaitWaiter(start + 30s)) << "the wait began at the start";
  while (clock.Now() < start + 30min - 2s) {
    clock.Advance(2s);
    job.ExtendAckDeadline(clock.Now() + 30s);
  }
  ASSERT_TRUE(clock.AwaitWaiter(start + 30min)) << "the cap, not the last hold + 30 s";
  EXPECT_FALSE(waiter.Ended());
  clock.Advance(2s);
  job.ExtendAckDeadline(clock.Now() + 30s);
  ExpectError(waiter.Outcome(), ErrorCode::kTimedOut, "ACK timeout; source retained");
}

// The source may spend its whole 30 s Cut deadline after the acknowledgement before it
// answers: the destination waits clearly longer, so a late but successful move is not
// reported as a time-out.
TEST_F(TransferJobWait, TheResultWaitsSixtySecondsWhateverTheHolds) {
  Waiter waiter(job, true, clock);
  job.ExtendAckDeadline(start + 10min);
  ASSERT_TRUE(clock.AwaitWaiter(start + 60s));
  clock.Advance(60s - 1ns);
  ASSERT_TRUE(clock.AwaitWaiter(start + 60s)) << "still waiting just before the deadline";
  clock.Advance(1ns);
  ExpectError(waiter.Outcome(), ErrorCode::kTimedOut, "RESULT timeout; destination retained");
}

TEST_F(TransferJobWait, TheReplyEndsTheWaitAndTheFirstOneStays) {
  FileTransferPacket first;
  first.type = FileTransferType::kAck;
  first.count = 3;
  FileTransferPacket second = first;
  second.type = FileTransferType::kAckSkipped;
  {
    Waiter waiter(job, false, clock);
    ASSERT_TRUE(clock.AwaitWaiter(start + 30s));
    EXPECT_TRUE(job.DeliverAck(first));
    EXPECT_FALSE(job.DeliverAck(second));
    const std::optional<Result<FileTransferPacket>> outcome = waiter.Outcome();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(*outcome->value, first);
  }
  FileTransferPacket result;
  result.type = FileTransferType::kResult;
  TransferJob destination(clock.Now());
  EXPECT_TRUE(destination.DeliverResult(result));
  const Result<FileTransferPacket> waited = WaitForReply(destination, true, clock);
  ASSERT_TRUE(waited.value.has_value()) << "a reply already in its slot is taken at once";
  EXPECT_EQ(*waited.value, result);
}

TEST_F(TransferJobWait, ACancelledJobEndsWithCancelledEvenWithItsReplyInHand) {
  job.DeliverAck(FileTransferPacket());
  job.cancel = true;
  const Result<FileTransferPacket> waited = WaitForReply(job, false, clock);
  ASSERT_TRUE(waited.error.has_value());
  EXPECT_EQ(waited.error->code, ErrorCode::kCancelled);
  EXPECT_EQ(waited.error->message, "transfer cancelled");
  EXPECT_FALSE(waited.value.has_value());

  TransferJob waiting(clock.Now());
  Waiter waiter(waiting, true, clock);
  ASSERT_TRUE(clock.AwaitWaiter(start + 60s));
  waiting.Cancel();
  ExpectError(waiter.Outcome(), ErrorCode::kCancelled, "transfer cancelled");
}

// Regression: a job's request is a copy of the received FREQ, which carries no operation, so a
// failed Cut was reported as a Copy.
TEST(TransferJob, TheSourcesJobTakesItsOperationFromTheOffer) {
  FileTransferPacket request;
  request.type = FileTransferType::kRequest;
  request.transferId.fill(7);
  request.operation = 0;  // As every decoded FREQ has it.
  bool touched = false;
  const auto now = std::chrono::steady_clock::time_point(5s);
  const std::shared_ptr<TransferJob> cut = TransferJob::ForSource(
      request, true, 42, [&] { touched = true; }, now);
  EXPECT_EQ(cut->request.operation, 1);
  EXPECT_EQ(cut->request.transferId, request.transferId);
  EXPECT_EQ(cut->session, 42u);
  EXPECT_EQ(cut->created, now);
  cut->touchActivity();
  EXPECT_TRUE(touched);
  request.operation = 1;
  EXPECT_EQ(TransferJob::ForSource(request, false, 42, nullptr, now)->request.operation, 0);
}

}  // namespace
}  // namespace Quillbay::Components::Files
