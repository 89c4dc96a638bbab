#include "ui/tray/transfers_finished.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

using Features::TransferPhase;

Features::TransferStatus Row(TransferPhase phase, bool sending) {
  Features::TransferStatus row;
  row.phase = phase;
  row.sending = sending;
  return row;
}

TEST(TransfersFinishedTest, OnlyFinishedTransfersLetAnUpdateShutTheProgramDown) {
  EXPECT_TRUE(AllTransfersFinished({})) << "no transfer";
  EXPECT_TRUE(AllTransfersFinished({Row(TransferPhase::kCompleted, false),
                                    Row(TransferPhase::kCancelled, true),
                                    Row(TransferPhase::kFailed, false)}));
  for (const TransferPhase running :
       {TransferPhase::kPreparing, TransferPhase::kWaitingForSource, TransferPhase::kConnecting,
        TransferPhase::kTransferring, TransferPhase::kVerifying, TransferPhase::kWaitingForPeer,
        TransferPhase::kFinishing, TransferPhase::kCancelling}) {
    SCOPED_TRACE(static_cast<int>(running));
    EXPECT_FALSE(AllTransfersFinished({Row(TransferPhase::kCompleted, false), Row(running, true)}));
    EXPECT_FALSE(AllTransfersFinished({Row(running, false)}));
  }
}

}  // namespace
}  // namespace Quillbay::UI
