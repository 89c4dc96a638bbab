#pragma once
// What the file-transfer window shows and when, apart from any window: which of the tray's
// rows it displays, when it must appear, come to the front or hide, what a row's Cancel and the
// conflict card's buttons answer, and the rule that a cancelled row reads "Stopping…" until it
// really ends. The window (FileTransferDialog) feeds it the tray's rows on every timer tick,
// does what the returned plan says and paints the model's rows. Time comes in as milliseconds
// of a monotonic clock, so tests step it themselves. UI thread only; pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/files/transfer/file_conflict.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::UI {

using Components::Files::FileConflictDecision;
using Components::Files::FileConflictRequest;
using Features::TransferStatus;

// Where the keyboard focus goes when the window comes to the front.
enum class TransferWindowFocus { kWindow, kRename, kRowButton };

// What one update asks of the window, in this order.
struct TransferWindowPlan {
  bool hide = false;    // Nothing to show: hide the window if it exists, and do nothing else.
  bool create = false;  // The rest of the plan applies: create the window if it does not exist.
  bool layoutChanged = false;  // The number of rows or the card's presence changed: resize.
  bool raise = false;          // A new row or a new card: show it, in front and active, and focus.
  bool newCard = false;        // A new question: "Apply to all" starts unchecked.
  TransferWindowFocus focus = TransferWindowFocus::kWindow;
  std::size_t focusRow = 0;  // The row whose button takes the focus, with kRowButton.
  bool autoHide = false;     // Every row has been complete for 500 ms: hide the window.
};

inline constexpr std::uint64_t kAutoHideDelayMs = 500;

class TransferWindowModel {
 public:
  // The user's answer to the card, for the decide callback.
  struct Answer {
    std::string requestId;
    FileConflictDecision decision;
  };

  // One timer tick: the tray's rows of every session (only received transfers are shown), the
  // last peer name, the open question if any, the time, and whether the window exists now.
  TransferWindowPlan Update(std::vector<TransferStatus> rows, std::wstring peerName,
                            std::optional<FileConflictRequest> conflict, std::uint64_t nowMs,
                            bool windowExists);
  // The window could not be made: the next update tries again as if the rows were new.
  void CreationFailed();

  // Row i's Cancel button: the id to cancel, with the row now shown as stopping; nothing when
  // there is no row i or it is already stopping or ended.
  std::optional<std::string> CancelRow(std::size_t index);
  // A button of the card: the answer to hand on, after which the card takes no other; nothing
  // without a card, once answered, or for Replace where replacing is not allowed.
  std::optional<Answer> Commit(std::uint32_t choice, bool applyToAll);

  const std::vector<TransferStatus>& Rows() const { return rows; }
  const std::wstring& PeerName() const { return peerName; }
  const std::optional<FileConflictRequest>& Conflict() const { return conflict; }
  bool HasCard() const { return conflict.has_value(); }
  bool Committed() const { return committed; }
  // Whether a card control (Replace, Rename, Skip, Apply to all, Cancel) takes input.
  bool CardControlEnabled(int controlId) const;
  // The window title: the card's while it is shown, else the first row's line.
  std::wstring Title() const;

 private:
  std::vector<TransferStatus> rows;       // Displayed, in the tray's order, with overrides applied.
  std::vector<std::string> shownIds;      // Ids of `rows` as of the last update.
  std::set<std::string> finishedSeen;     // Ids already seen in a final phase.
  std::set<std::string> cancelRequested;  // Cancelled here and not yet ended.
  std::wstring peerName;
  std::optional<FileConflictRequest> conflict;  // The question the card shows.
  std::string lastRequestId;                    // Of the card last shown; empty for none.
  bool committed = false;                       // The card's question is answered.
  std::optional<std::uint64_t> allDoneSince;    // When every row was first seen complete.
  bool showAgain = false;                       // Set by CreationFailed.
};

}  // namespace Quillbay::UI
