// The texts of a row's phase in the window, its button and its word in the status line: the
// ones that depend on the direction or the operation, and the ellipsis, which is one character.
#include "features/file_transfer/transfer_texts.h"

#include <gtest/gtest.h>

namespace Quillbay::Features {
namespace {

using Phase = TransferPhase;

TransferStatus RowIn(Phase phase, bool sending, bool cut) {
  TransferStatus row;
  row.phase = phase;
  row.sending = sending;
  row.cut = cut;
  return row;
}

TEST(TransferTexts, WindowTextsFollowTheDirectionAndTheOperation) {
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kTransferring, true, false)), L"Sending files\u2026");
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kTransferring, false, false)), L"Receiving files\u2026");
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kFinishing, false, true)),
            L"Confirming and finishing the move\u2026");
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kFinishing, true, false)), L"Finishing transfer\u2026");
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kCompleted, true, false)),
            L"All files confirmed and saved");
  EXPECT_EQ(PhaseWindowText(RowIn(Phase::kFailed, true, false)),
            L"Transfer incomplete. Check the error details.");
}

TEST(TransferTexts, EveryPhaseHasItsTextsAndNoThreeDots) {
  for (std::uint32_t value = 0; value <= 10; ++value) {
    const Phase phase = static_cast<Phase>(value);
    SCOPED_TRACE(value);
    for (const std::wstring& text :
         {PhaseWindowText(RowIn(phase, true, true)), PhaseWindowText(RowIn(phase, false, false)),
          PhaseButtonText(phase)}) {
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find(L"..."), std::wstring::npos) << "an ellipsis is U+2026";
    }
    // The status line leaves finished rows out and shows figures while transferring.
    EXPECT_EQ(PhaseStatusWord(phase).empty(), value == 3 || value >= 8);
  }
  EXPECT_EQ(PhaseButtonText(Phase::kWaitingForPeer), L"Cancel");
  EXPECT_EQ(PhaseButtonText(Phase::kCancelling), L"Stopping\u2026");
  EXPECT_EQ(PhaseButtonText(Phase::kCompleted), L"Done");
  EXPECT_EQ(PhaseButtonText(Phase::kCancelled), L"Cancelled");
  EXPECT_EQ(PhaseButtonText(Phase::kFailed), L"Incomplete");
}

}  // namespace
}  // namespace Quillbay::Features
