/*
 * Reduces successive ticks of transfer rows and conflict questions to one plan per tick, by
 * comparing the new input with what the previous tick left. Update filters the rows, picks those
 * to show, lays pending cancels over them and looks for changes before it replaces the stored rows
 * and question, so that order matters. CancelRow and Commit act between ticks on the stored state,
 * and Update carries their effect forward.
 */
#include "ui/transfer_window/transfer_window_model.h"

#include <algorithm>
#include <utility>

#include "ui/transfer_window/transfer_window_look.h"
#include "ui/transfer_window/transfer_window_texts.h"

namespace Quillbay::UI {
namespace {

using Components::Files::ConflictChoice::kReplace;
using Features::IsFinalPhase;
using Features::TransferPhase;

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool HasRow(const std::vector<TransferStatus>& rows, const std::string& id) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const TransferStatus& row) { return row.transferId == id; });
}

}  // namespace

TransferWindowPlan TransferWindowModel::Update(std::vector<TransferStatus> all,
                                               std::wstring newPeerName,
                                               std::optional<FileConflictRequest> newConflict,
                                               std::uint64_t nowMs, bool windowExists) {
  std::erase_if(all, [](const TransferStatus& row) { return row.sending; });
  // Forgetting ids that have left the list keeps the set from growing, and lets an id that comes
  // back already ended count as newly finished.
  std::erase_if(finishedSeen, [&](const std::string& id) { return !HasRow(all, id); });

  std::set<std::string> newlyFinished;
  for (const TransferStatus& row : all) {
    if (IsFinalPhase(row.phase) && !finishedSeen.contains(row.transferId)) {
      newlyFinished.insert(row.transferId);
    }
  }

  // Running transfers first; once none runs, the ones that just ended; then the ones on show.
  std::vector<TransferStatus> shown;
  const auto keep = [&](auto predicate) {
    std::copy_if(all.begin(), all.end(), std::back_inserter(shown), predicate);
  };
  // With A and B running both are shown. If B ends first, only A stays, and B is recorded as seen.
  // When A ends, only A is newly finished, so A alone is shown, and later ticks keep it through
  // shownIds.
  if (std::any_of(all.begin(), all.end(),
                  [](const TransferStatus& row) { return !IsFinalPhase(row.phase); })) {
    keep([](const TransferStatus& row) { return !IsFinalPhase(row.phase); });
  } else if (!newlyFinished.empty()) {
    keep([&](const TransferStatus& row) { return newlyFinished.contains(row.transferId); });
  } else if (!shownIds.empty()) {
    keep([&](const TransferStatus& row) { return Contains(shownIds, row.transferId); });
  } else {
    shown = std::move(all);
  }
  // Rows that ended while others run are recorded too, though they were not shown, so they do not
  // count as new later.
  finishedSeen.insert(newlyFinished.begin(), newlyFinished.end());

  // The service may still report an earlier phase for a while after the user cancelled.
  std::erase_if(cancelRequested, [&](const std::string& id) {
    const auto row = std::find_if(shown.begin(), shown.end(),
                                  [&](const TransferStatus& r) { return r.transferId == id; });
    // Every running row is among those shown, so an id missing here has ended or left the list,
    // and its request can be dropped.
    if (row == shown.end() || IsFinalPhase(row->phase)) return true;
    row->phase = TransferPhase::kCancelling;
    row->detail.clear();
    return false;
  });

  // Compared with the ids of the previous tick, so this must run before shownIds is rebuilt below.
  const bool newRow = std::any_of(shown.begin(), shown.end(), [&](const TransferStatus& row) {
    return !Contains(shownIds, row.transferId);
  });

  bool newCard = false;
  if (newConflict) {
    // The same id on later ticks is the same question, so an answer already given stays committed
    // and the window is not raised again.
    if (newConflict->requestId != lastRequestId) {
      lastRequestId = newConflict->requestId;
      committed = false;
      newCard = true;
    }
  } else {
    lastRequestId.clear();
    committed = false;
  }
  const bool layoutChanged =
      shown.size() != rows.size() || newConflict.has_value() != conflict.has_value();

  rows = std::move(shown);
  shownIds.clear();
  for (const TransferStatus& row : rows) shownIds.push_back(row.transferId);
  peerName = std::move(newPeerName);
  conflict = std::move(newConflict);

  TransferWindowPlan plan;
  if (rows.empty() && !conflict) {
    plan.hide = true;
    return plan;
  }
  const bool raise = newRow || newCard || showAgain;
  if (!raise && !windowExists) return plan;
  plan.create = true;
  plan.layoutChanged = layoutChanged;
  // Cleared on the assumption that creation works; CreationFailed sets it again if not.
  showAgain = false;

  if (raise) {
    allDoneSince.reset();
    plan.raise = true;
    plan.newCard = newCard;
    if (conflict && !committed) {
      plan.focus = TransferWindowFocus::kRename;
    } else if (!conflict) {
      // Row buttons are hidden while the card is shown, so they cannot take the focus then.
      const auto enabled = std::find_if(rows.begin(), rows.end(), [](const TransferStatus& row) {
        return RowButtonEnabled(row.phase);
      });
      if (enabled != rows.end()) {
        plan.focus = TransferWindowFocus::kRowButton;
        plan.focusRow = static_cast<std::size_t>(enabled - rows.begin());
      }
    }
  }

  const bool allCompleted = std::all_of(rows.begin(), rows.end(), [](const TransferStatus& row) {
    return row.phase == TransferPhase::kCompleted;
  });
  if (conflict || rows.empty() || !allCompleted) {
    allDoneSince.reset();
  } else if (!allDoneSince) {
    // With all rows first seen complete at 1000 ms, 1400 does nothing and 1500 asks to hide. A
    // failed or cancelled row keeps the window open.
    allDoneSince = nowMs;
  } else if (nowMs - *allDoneSince >= kAutoHideDelayMs) {
    plan.autoHide = true;
  }
  return plan;
}

void TransferWindowModel::CreationFailed() {
  showAgain = true;
  allDoneSince.reset();
}

std::optional<std::string> TransferWindowModel::CancelRow(std::size_t index) {
  if (index >= rows.size()) return std::nullopt;
  TransferStatus& row = rows[index];
  // Relies on the order of the enumerators: each phase from kCancelling to kFailed must be one
  // that can no longer be cancelled.
  if (row.phase >= TransferPhase::kCancelling && row.phase <= TransferPhase::kFailed) {
    return std::nullopt;
  }
  cancelRequested.insert(row.transferId);
  row.phase = TransferPhase::kCancelling;
  row.detail.clear();
  return row.transferId;
}

std::optional<TransferWindowModel::Answer> TransferWindowModel::Commit(std::uint32_t choice,
                                                                       bool applyToAll) {
  if (!conflict || committed) return std::nullopt;
  if (choice == kReplace && !conflict->replaceAllowed) return std::nullopt;
  // Blocks a second answer until a question with another id arrives or the current one goes away.
  committed = true;
  return Answer{conflict->requestId, {choice, applyToAll ? 1u : 0u}};
}

bool TransferWindowModel::CardControlEnabled(int controlId) const {
  if (!conflict || committed) return false;
  return controlId != kReplaceButtonId || conflict->replaceAllowed;
}

std::wstring TransferWindowModel::Title() const {
  if (conflict) return kConflictWindowTitle;
  if (rows.empty()) return {};
  return RowWindowTitle(rows.front());
}

}  // namespace Quillbay::UI
