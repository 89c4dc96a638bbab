// What the file-transfer window shows and when, tick by tick: which of the tray's rows it
// displays, when it comes to the front or hides, a Cancel that reads "Stopping…" until the
// transfer really ends, and the conflict card's identity and answers. Time is a number the
// test sets.
#include "ui/transfer_window/transfer_window_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/transfer_window/transfer_window_look.h"
#include "ui/transfer_window/transfer_window_texts.h"

namespace Quillbay::UI {
namespace {

using Components::Files::ConflictChoice::kCancel;
using Components::Files::ConflictChoice::kRename;
using Components::Files::ConflictChoice::kReplace;
using Components::Files::ConflictChoice::kSkip;
using Phase = Features::TransferPhase;

// The detail carries the id, so a test can tell whose text is shown, while the title is the same
// for every row. The id is widened character by character, which is right for the plain ASCII ids
// used here.
TransferStatus Row(const std::string& id, Phase phase, bool sending = false) {
  TransferStatus row;
  row.transferId = id;
  row.title = L"photos";
  row.detail = L"detail of " + std::wstring(id.begin(), id.end());
  row.sending = sending;
  row.phase = phase;
  return row;
}

// Every question concerns transfer "a" and the same path, so two questions differ just in their
// request id and in whether Replace is allowed.
FileConflictRequest Question(const std::string& requestId, bool replaceAllowed = true) {
  FileConflictRequest request;
  request.requestId = requestId;
  request.transferId = "a";
  request.path = L"C:\\Users\\me\\Desktop\\photos";
  request.replaceAllowed = replaceAllowed;
  return request;
}

std::vector<std::string> IdsOf(const TransferWindowModel& model) {
  std::vector<std::string> ids;
  for (const TransferStatus& row : model.Rows()) ids.push_back(row.transferId);
  return ids;
}

// A model fed as the tray feeds it: the window exists once a plan asked for it, until the test
// destroys it.
class Window {
 public:
  // The model gets `exists` as it was before this tick, and the plan's answer changes it only
  // afterwards. A plan also asks for creation while the window is already there, so `create` means
  // that the window should exist, not that it is new. Nothing here resets `exists` on a hide; a
  // test that wants the window gone clears it itself.
  TransferWindowPlan Tick(std::vector<TransferStatus> rows, std::uint64_t nowMs,
                          std::optional<FileConflictRequest> conflict = std::nullopt) {
    const TransferWindowPlan plan =
        model.Update(std::move(rows), L"Laptop", std::move(conflict), nowMs, exists);
    if (plan.create) exists = true;
    return plan;
  }

  TransferWindowModel model;
  bool exists = false;
};

TEST(TransferWindowModel, OnlyReceivedTransfersShowAndRunningOnesComeFirst) {
  struct Case {
    std::vector<TransferStatus> rows;
    std::vector<std::string> shown;
    bool hide;
    const char* why;
  };
  const Case cases[] = {
      {{Row("s1", Phase::kTransferring, true), Row("s2", Phase::kCompleted, true)},
       {},
       true,
       "only sending rows: nothing to show"},
      {{}, {}, true, "no rows"},
      {{Row("a", Phase::kTransferring), Row("done", Phase::kCompleted),
        Row("b", Phase::kWaitingForSource), Row("s", Phase::kConnecting, true)},
       {"a", "b"},
       false,
       "two running and one completed: the two running, in the tray's order"},
      {{Row("x", Phase::kCompleted), Row("y", Phase::kFailed)},
       {"x", "y"},
       false,
       "nothing runs: the ones that just ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh model for each case makes every row new, which is why create and raise are both the
    // exact opposite of hide here. On later ticks they part: known rows keep `create` but no
    // longer raise.
    Window window;
    const TransferWindowPlan plan = window.Tick(c.rows, 1000);
    EXPECT_EQ(IdsOf(window.model), c.shown);
    EXPECT_EQ(plan.hide, c.hide);
    EXPECT_EQ(plan.create, !c.hide);
    EXPECT_EQ(plan.raise, !c.hide) << "a new row brings the window up";
  }
}

// Rows "a" and "b" are on display when they end, while "old" had completed before the window first
// showed. That difference decides what remains once nothing runs any more.
TEST(TransferWindowModel, TwoThatCompleteTogetherShowUntilTheyHide500MsLater) {
  Window window;
  TransferWindowPlan plan = window.Tick(
      {Row("a", Phase::kTransferring), Row("old", Phase::kCompleted), Row("b", Phase::kVerifying)},
      1000);
  ASSERT_EQ(IdsOf(window.model), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(plan.raise);
  EXPECT_EQ(plan.focus, TransferWindowFocus::kRowButton);
  EXPECT_EQ(plan.focusRow, 0u);

  struct Step {
    std::uint64_t nowMs;
    bool autoHide;
  };
  const std::vector<TransferStatus> allDone = {
      Row("a", Phase::kCompleted), Row("old", Phase::kCompleted), Row("b", Phase::kCompleted)};
  // The completion is first seen at 2000, so the hide is due at 2500: 2499 is one millisecond
  // short, and at 2550 the plan still asks for it, since the order is repeated rather than given
  // once.
  const Step steps[] = {{2000, false}, {2499, false}, {2500, true}, {2550, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.nowMs);
    plan = window.Tick(allDone, step.nowMs);
    EXPECT_EQ(IdsOf(window.model), (std::vector<std::string>{"a", "b"}))
        << "the two that just ended, never the old one";
    EXPECT_TRUE(plan.create);
    EXPECT_FALSE(plan.raise);
    EXPECT_EQ(plan.autoHide, step.autoHide);
  }
  // With several rows on display the title takes its text from the first one.
  EXPECT_EQ(window.model.Title(), L"Transfer complete \u00B7 photos \u00B7 detail of a");
}

TEST(TransferWindowModel, CancelledFailedOrMixedRowsKeepTheWindowOpen) {
  struct Case {
    std::vector<TransferStatus> rows;
    const char* why;
  };
  // A lone completed row would be due to hide 500 ms after it was first seen. The last case shows
  // that a single cancelled row is enough to hold back the one that completed.
  const Case cases[] = {
      {{Row("a", Phase::kCancelled)}, "a cancelled row"},
      {{Row("a", Phase::kFailed)}, "a failed row"},
      {{Row("a", Phase::kCompleted), Row("b", Phase::kCancelled)}, "one of two completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Window window;
    // Ticks 50 ms apart for 59 seconds, far beyond the 500 ms delay, so a hide that was merely
    // late would be caught too.
    for (std::uint64_t now = 1000; now <= 60'000; now += 50) {
      const TransferWindowPlan plan = window.Tick(c.rows, now);
      ASSERT_FALSE(plan.autoHide) << "at " << now;
      ASSERT_FALSE(plan.hide);
    }
  }
}

// What counts as new is a row id that the model does not know yet, not a change in a known row.
// Raising on each progress update would pull the window to the front again and again.
TEST(TransferWindowModel, ProgressNeverRaisesAndNothingIsMadeWithoutSomethingNew) {
  Window window;
  EXPECT_TRUE(window.Tick({Row("a", Phase::kTransferring)}, 1000).raise);
  TransferStatus moved = Row("a", Phase::kTransferring);
  moved.transferredBytes = 4096;
  TransferWindowPlan plan = window.Tick({moved}, 1050);
  EXPECT_TRUE(plan.create) << "the existing window follows the rows";
  EXPECT_FALSE(plan.raise);
  EXPECT_FALSE(plan.layoutChanged);
  EXPECT_EQ(window.model.Rows().front().transferredBytes, 4096u);

  // With `exists` false the known row alone must not bring the window back, or a window that was
  // destroyed would return on the next tick. The new row "b" then creates and raises it.
  window.exists = false;  // Destroyed from outside: a known row does not make it again.
  plan = window.Tick({moved}, 1100);
  EXPECT_FALSE(plan.create);
  plan = window.Tick({moved, Row("b", Phase::kWaitingForSource)}, 1150);
  EXPECT_TRUE(plan.create) << "a new row does";
  EXPECT_TRUE(plan.raise);
}

// The 500 ms run from the tick on which the row was first seen, at 1000, although it had already
// ended by then: 1499 is too early and 1500 is due.
TEST(TransferWindowModel, ARowThatEndsBeforeItWasEverShownStillShowsThenHides) {
  Window window;
  TransferWindowPlan plan = window.Tick({Row("quick", Phase::kCompleted)}, 1000);
  EXPECT_TRUE(plan.raise);
  EXPECT_EQ(plan.focus, TransferWindowFocus::kWindow) << "a Done button takes no focus";
  EXPECT_FALSE(window.Tick({Row("quick", Phase::kCompleted)}, 1499).autoHide);
  EXPECT_TRUE(window.Tick({Row("quick", Phase::kCompleted)}, 1500).autoHide);
  // Gone from the tray: forgotten, so the same id would count as new again.
  EXPECT_TRUE(window.Tick({}, 1550).hide);
  EXPECT_TRUE(window.Tick({Row("quick", Phase::kCompleted)}, 1600).raise);
}

TEST(TransferWindowModel, CancelReadsStoppingUntilTheRowEnds) {
  Window window;
  window.Tick({Row("a", Phase::kTransferring), Row("b", Phase::kTransferring)}, 1000);
  // The index refers to the rows on display, and the returned id is what the caller needs to
  // cancel the transfer itself. The model changes just what it shows: the phase becomes cancelling
  // and the detail is emptied.
  ASSERT_EQ(window.model.CancelRow(1), std::optional<std::string>("b"));
  EXPECT_EQ(window.model.Rows()[1].phase, Phase::kCancelling);
  EXPECT_TRUE(window.model.Rows()[1].detail.empty());
  EXPECT_EQ(window.model.CancelRow(1), std::nullopt) << "a second press does nothing";
  EXPECT_EQ(window.model.CancelRow(2), std::nullopt) << "no such row";

  struct Step {
    Phase reportedA;
    Phase reportedB;
    Phase shownB;
    const wchar_t* label;
    const char* why;
  };
  // The cancelling phase lies over whatever the tray reports for "b" as long as that is a running
  // phase, even a later one such as verifying. Only a reported end replaces it, and then the
  // tray's own phase and detail show again. Row "a" has no such override and follows the reports
  // throughout.
  const Step steps[] = {
      {Phase::kTransferring, Phase::kTransferring, Phase::kCancelling, L"Stopping\u2026",
       "the tray is not there yet"},
      {Phase::kTransferring, Phase::kVerifying, Phase::kCancelling, L"Stopping\u2026",
       "nor after a later phase"},
      {Phase::kCompleted, Phase::kCancelled, Phase::kCancelled, L"Cancelled", "ended"},
      {Phase::kCompleted, Phase::kCancelled, Phase::kCancelled, L"Cancelled", "and stays so"},
  };
  std::uint64_t now = 1050;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    // The clock advances before the tick, so the first step runs at 1100 and the last at 1250.
    window.Tick({Row("a", step.reportedA), Row("b", step.reportedB)}, now += 50);
    ASSERT_EQ(IdsOf(window.model), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(window.model.Rows().back().phase, step.shownB);
    EXPECT_EQ(RowButtonLabel(window.model.Rows().back().phase), step.label);
    EXPECT_EQ(window.model.Rows().front().phase, step.reportedA) << "the other row is as reported";
  }
  EXPECT_EQ(window.model.Rows().back().detail, L"detail of b") << "the end's own detail";
  EXPECT_EQ(window.model.CancelRow(1), std::nullopt) << "an ended row cannot be cancelled";
}

// The override is tied to the row's id. Were it kept after the row had gone, a transfer that came
// back under the same id would read as stopping although nobody had cancelled it.
TEST(TransferWindowModel, ACancelledRowThatLeavesTheDisplayIsForgotten) {
  Window window;
  window.Tick({Row("a", Phase::kTransferring)}, 1000);
  ASSERT_TRUE(window.model.CancelRow(0));
  window.Tick({}, 1050);  // The tray's table dropped it.
  window.Tick({Row("a", Phase::kTransferring)}, 1100);
  EXPECT_EQ(window.model.Rows().front().phase, Phase::kTransferring)
      << "the override ended with the row";
}

TEST(TransferWindowModel, TheCardIsKnownByItsRequestId) {
  Window window;
  const std::vector<TransferStatus> rows = {Row("a", Phase::kVerifying)};
  window.Tick(rows, 1000);

  // The row is already known and unchanged, so the raise here comes from the question alone.
  TransferWindowPlan plan = window.Tick(rows, 1050, Question("r1"));
  EXPECT_TRUE(plan.raise);
  EXPECT_TRUE(plan.newCard) << "a new question: Apply to all starts unchecked";
  EXPECT_TRUE(plan.layoutChanged);
  EXPECT_EQ(plan.focus, TransferWindowFocus::kRename);
  EXPECT_EQ(window.model.Title(),
            L"Action needed \u00B7 File already exists \u00B7 Quillbay Clipboard");
  // The loop counts through the ids as consecutive numbers, so each id from Replace to Cancel has
  // to be one that the card enables.
  for (int id = kReplaceButtonId; id <= kCancelConflictButtonId; ++id) {
    EXPECT_TRUE(window.model.CardControlEnabled(id)) << id;
  }

  // The first commit uses up the question: it hands out the answer with the request id it belongs
  // to, and from then on the card's controls are disabled. The tray may go on reporting "r1" for
  // some ticks, and the committed state must survive those.
  const std::optional<TransferWindowModel::Answer> answer = window.model.Commit(kRename, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->requestId, "r1");
  EXPECT_EQ(answer->decision.choice, kRename);
  EXPECT_EQ(answer->decision.applyToAll, 1u);
  EXPECT_FALSE(window.model.Commit(kSkip, false)) << "one answer per question";

  plan = window.Tick(rows, 1100, Question("r1"));
  EXPECT_FALSE(plan.raise) << "the same question again is not a new card";
  EXPECT_FALSE(plan.newCard);
  EXPECT_TRUE(window.model.Committed());
  for (int id = kReplaceButtonId; id <= kCancelConflictButtonId; ++id) {
    EXPECT_FALSE(window.model.CardControlEnabled(id)) << id;
  }

  // A new request id makes a new card even though the transfer and path are the same, and it
  // clears the committed state left by "r1".
  plan = window.Tick(rows, 1150, Question("r2", false));
  EXPECT_TRUE(plan.raise);
  EXPECT_TRUE(plan.newCard);
  EXPECT_FALSE(window.model.Committed());
  EXPECT_FALSE(window.model.CardControlEnabled(kReplaceButtonId));
  EXPECT_TRUE(window.model.CardControlEnabled(kRenameButtonId));
  // A refused choice does not use up the question, so the Skip that follows is still accepted.
  EXPECT_FALSE(window.model.Commit(kReplace, false)) << "a folder is never replaced";
  const auto skip = window.model.Commit(kSkip, false);
  ASSERT_TRUE(skip);
  EXPECT_EQ(skip->requestId, "r2");
  EXPECT_EQ(skip->decision.choice, kSkip);
  EXPECT_EQ(skip->decision.applyToAll, 0u);

  // Without a question there is nothing to answer, so even Cancel yields no answer.
  plan = window.Tick(rows, 1200);
  EXPECT_FALSE(window.model.HasCard()) << "no question: the card closes";
  EXPECT_TRUE(plan.layoutChanged);
  EXPECT_FALSE(window.model.Commit(kCancel, false));
}

TEST(TransferWindowModel, TheCardKeepsTheWindowUpAndShowsWithoutRows) {
  Window window;
  TransferWindowPlan plan = window.Tick({}, 1000, Question("r1"));
  EXPECT_FALSE(plan.hide);
  EXPECT_TRUE(plan.raise);
  const std::vector<TransferStatus> done = {Row("a", Phase::kCompleted)};
  // The row has been complete since 1050, so without the card it would be due to hide at 1550. The
  // last tick with the card is at 4950.
  for (std::uint64_t now = 1050; now < 5000; now += 50) {
    ASSERT_FALSE(window.Tick(done, now, Question("r1")).autoHide) << "at " << now;
  }
  // Once the card closes the 500 ms start again.
  EXPECT_FALSE(window.Tick(done, 5000).autoHide);
  // The delay counts from 5000, the first tick without the card, and not from the completion at
  // 1050, so the user still sees the finished row for 500 ms.
  EXPECT_TRUE(window.Tick(done, 5500).autoHide);
}

// The first plan marks row "a" as known, and a known row does not create a missing window again.
// CreationFailed undoes that, so the next update treats the row as new once more.
TEST(TransferWindowModel, AFailedCreationShowsAgainOnTheNextUpdate) {
  Window window;
  TransferWindowPlan plan = window.Tick({Row("a", Phase::kTransferring)}, 1000);
  ASSERT_TRUE(plan.raise);
  // Tick took the plan's create as done, so the failure is played by clearing `exists` before the
  // model is told.
  window.exists = false;
  window.model.CreationFailed();
  plan = window.Tick({Row("a", Phase::kTransferring)}, 1050);
  EXPECT_TRUE(plan.create);
  EXPECT_TRUE(plan.raise);
  EXPECT_FALSE(window.Tick({Row("a", Phase::kTransferring)}, 1100).raise) << "and only once";
}

}  // namespace
}  // namespace Quillbay::UI
