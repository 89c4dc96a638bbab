// The open name-conflict question of a manager's destination job, answered through the
// manager as the tray answers it: the only answer taken is the first one for the open question
// that the question allows; cancelling ends the wait, and so does the 30-minute limit, on the
// manager's clock, which the test moves.
#include "features/file_transfer/conflict_slot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "features/file_transfer/file_transfer_manager.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "tests/features/support/scripted_transfer_clock.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Testing::ScriptedTransferClock;

TransferHooks HooksWith(std::shared_ptr<ScriptedTransferClock> clock) {
  TransferHooks hooks;
  hooks.clock = std::move(clock);
  return hooks;
}

class ConflictSlotTest : public ::testing::Test {
 protected:
  // Puts `question` to the slot on a thread of its own, as the destination job does.
  void Ask(bool replaceAllowed) {
    FileConflictRequest question;
    question.transferId = std::string(32, 'a');
    question.path = L"C:\\Users\\me\\report.pdf";
    question.replaceAllowed = replaceAllowed;
    // As the destination job's conflict callback does, on the job's thread.
    asking = std::thread([this, question]() mutable {
      FileTransferManager::Impl& impl = manager.ImplForTesting();
      answer.set_value(impl.conflict.WaitForConflictChoice(question, cancel, *impl.clock));
    });
    ASSERT_TRUE(
        Quillbay::Testing::WaitUntil([&] { return manager.PendingConflict().has_value(); }));
    open = *manager.PendingConflict();
  }
  std::optional<Result<FileConflictDecision>> Answer() {
    if (answered.wait_for(20s) != std::future_status::ready) return std::nullopt;
    return answered.get();
  }
  ~ConflictSlotTest() override {
    cancel = true;
    if (asking.joinable()) asking.join();
  }

  const std::shared_ptr<ScriptedTransferClock> clock = std::make_shared<ScriptedTransferClock>();
  FileTransferManager manager{[](std::uint64_t, const FileTransferPacket&) { return true; },
                              HooksWith(clock)};
  std::atomic<bool> cancel{false};
  std::promise<Result<FileConflictDecision>> answer;
  std::future<Result<FileConflictDecision>> answered = answer.get_future();
  std::thread asking;
  FileConflictRequest open;
};

TEST_F(ConflictSlotTest, OnlyTheFirstAllowedAnswerToTheOpenQuestionIsTaken) {
  ASSERT_NO_FATAL_FAILURE(Ask(false));
  EXPECT_EQ(open.requestId.size(), 32u);
  EXPECT_EQ(open.transferId, std::string(32, 'a'));
  EXPECT_EQ(open.path, L"C:\\Users\\me\\report.pdf");

  std::string other = open.requestId;
  other[0] = other[0] == '0' ? '1' : '0';
  manager.ResolveConflict(other, {ConflictChoice::kSkip, 0});  // A stale question.
  // Replace, which the question does not allow.
  manager.ResolveConflict(open.requestId, {ConflictChoice::kReplace, 1});
  EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(manager.PendingConflict().has_value());
  EXPECT_EQ(manager.PendingConflict()->requestId, open.requestId);

  manager.ResolveConflict(open.requestId, {ConflictChoice::kRename, 1});
  manager.ResolveConflict(open.requestId, {ConflictChoice::kSkip, 0});  // A second click.
  const std::optional<Result<FileConflictDecision>> result = Answer();
  ASSERT_TRUE(result.has_value() && result->value.has_value());
  EXPECT_EQ(result->value->choice, ConflictChoice::kRename) << "the first allowed answer";
  EXPECT_EQ(result->value->applyToAll, 1u);
  EXPECT_FALSE(manager.PendingConflict().has_value()) << "the question is withdrawn";
  // The slot's own word on answers that come too late.
  ConflictSlot& slot = manager.ImplForTesting().conflict;
  EXPECT_FALSE(slot.ResolveConflict(open.requestId, {ConflictChoice::kSkip, 0}));
}

TEST_F(ConflictSlotTest, ReplaceIsTakenWhereAllowed) {
  ASSERT_NO_FATAL_FAILURE(Ask(true));
  manager.ResolveConflict(open.requestId, {ConflictChoice::kReplace, 0});
  const std::optional<Result<FileConflictDecision>> result = Answer();
  ASSERT_TRUE(result.has_value() && result->value.has_value());
  EXPECT_EQ(result->value->choice, ConflictChoice::kReplace);
}

TEST_F(ConflictSlotTest, CancellingEndsTheWaitEvenAfterAnAnswer) {
  ASSERT_NO_FATAL_FAILURE(Ask(false));
  cancel = true;
  // Taken or not (the wait may have seen the flag first), the answer cannot undo the cancel.
  manager.ResolveConflict(open.requestId, {ConflictChoice::kSkip, 0});
  const std::optional<Result<FileConflictDecision>> result = Answer();
  ASSERT_TRUE(result.has_value() && result->error.has_value());
  EXPECT_EQ(result->error->code, ErrorCode::kCancelled);
  EXPECT_EQ(result->error->message, "transfer cancelled");
  EXPECT_FALSE(manager.PendingConflict().has_value());
}

TEST_F(ConflictSlotTest, NoAnswerWithinThirtyMinutesEndsTheWait) {
  const auto start = clock->Now();
  ASSERT_NO_FATAL_FAILURE(Ask(false));
  // The wait looks at the cancel flag every 50 ms, up to its deadline.
  clock->AdvanceTo(start + 30min - 20ms);
  ASSERT_TRUE(clock->AwaitWaiter(start + 30min));
  clock->Advance(20ms);
  const std::optional<Result<FileConflictDecision>> result = Answer();
  ASSERT_TRUE(result.has_value() && result->error.has_value());
  EXPECT_EQ(result->error->code, ErrorCode::kTimedOut);
  EXPECT_EQ(result->error->message, "conflict choice timed out");
}

}  // namespace
}  // namespace Quillbay::Components::Files
