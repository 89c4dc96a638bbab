// The texts of a row's phase in the window, its button and its word in the status line: the
// ones that depend on the direction or the operation, and the ellipsis, which is one character.
#include "features/file_transfer/transfer_texts.h"

#include <gtest/gtest.h>

namespace Quillbay::Features {
namespace {

using Phase = TransferPhase;

// Compares the wording a user sees with fixed strings, so a changed text has to be changed here
// too. The window text is chosen from a whole row, since direction and operation matter, while the
// button and the status word need the phase alone. The remaining tests turn failures into words,
// from a message or from a numeric code, and tell connection failures from other ones by their
// message.
TransferStatus RowIn(Phase phase, bool sending, bool cut) {
  TransferStatus row;
  row.phase = phase;
  row.sending = sending;
  row.cut = cut;
  return row;
}

// Transferring rows are told apart by sending, and among the finishing rows the one with cut set
// speaks of a move.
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
  // The loop goes by the phases' numeric values, so a phase numbered above 10 would go unchecked
  // until this bound is raised.
  for (std::uint32_t value = 0; value <= 10; ++value) {
    const Phase phase = static_cast<Phase>(value);
    SCOPED_TRACE(value);
    // The two rows set both flags and then neither, so each flag is tried both ways; the mixed
    // pairs are not tried here.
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

// The common system errors read as words, with the message and its number kept after them;
// anything else is shown as it came.
TEST(TransferTexts, CommonSystemErrorsReadAsWordsWithTheNumberKept) {
  struct Case {
    const char* message;
    const wchar_t* shown;
    const char* why;
  };
  // The number picks the words, whatever the text before it says: 112 and 39 both read as a full
  // disk. The field may be error= or winError=, but protocolError=7 must not be taken for one of
  // them. With 1117 the field is there but has no words, so the message comes back as it was,
  // without parentheses.
  const Case cases[] = {
      {"write staging error=112", L"The disk is full (write staging error=112)", "disk full"},
      {"commit file without overwrite error=39",
       L"The disk is full (commit file without overwrite error=39)", "handle disk full"},
      {"open protected file error=5", L"Access is denied (open protected file error=5)",
       "access denied"},
      {"delete Cut source error=32",
       L"The file is in use by another program (delete Cut source error=32)", "file in use"},
      {"source attributes error=3", L"The path was not found (source attributes error=3)",
       "path not found"},
      {"create staging error=206", L"The path is too long (create staging error=206)",
       "path too long"},
      {"TLS socket send failed winError=10054",
       L"The network connection was lost (TLS socket send failed winError=10054)",
       "network gone, Winsock's field"},
      {"open source error=4", L"Too many files are open (open source error=4)",
       "no descriptor left"},
      {"hash read error=1117", L"hash read error=1117", "an error without words"},
      {"ACK totals mismatch", L"ACK totals mismatch", "no system error"},
      {"protocolError=7 reason=x", L"protocolError=7 reason=x",
       "a field that is not an error number"},
      {"", L"", "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReadableFailure(c.message), c.shown);
  }
}

TEST(TransferTexts, AnIncompleteMoveSaysWhyFromItsCode) {
  EXPECT_EQ(MoveIncompleteDetail(8),
            L"Move incomplete. Received files and remaining sources are kept. Reason: a source "
            L"file changed after it was sent (code 8).");
  EXPECT_EQ(MoveIncompleteDetail(10),
            L"Move incomplete. Received files and remaining sources are kept. Reason: it took "
            L"too long (code 10).");
  // Code 15 serves as the example of a code without words of its own. The loop shows that 1 to 14
  // differ from it, not that they differ from one another.
  for (std::uint16_t code = 1; code <= 14; ++code) {
    EXPECT_NE(ErrorCodeWords(code), ErrorCodeWords(15)) << code << " has words of its own";
  }
}

// The message text decides, and a number is not required: a socket closed during a send counts as
// well as one that failed with 10054. A disk error or a changed source must give false, or the
// peer's error would take the place of the real cause.
TEST(TransferTexts, OnlyTheConnectionsOwnFailuresGiveWayToThePeersError) {
  EXPECT_TRUE(IsConnectionFailure("TLS socket send failed winError=10054"));
  EXPECT_TRUE(IsConnectionFailure("TLS socket receive failed winError=10053"));
  EXPECT_TRUE(IsConnectionFailure("TLS socket closed during send"));
  EXPECT_TRUE(IsConnectionFailure("file TLS channel closed"));
  EXPECT_FALSE(IsConnectionFailure("write staging error=112"));
  EXPECT_FALSE(IsConnectionFailure("source changed after manifest scan"));
}

}  // namespace
}  // namespace Quillbay::Features
