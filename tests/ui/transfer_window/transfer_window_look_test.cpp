// The file-transfer window's geometry: its height for the rows or the card, the controls'
// rectangles and how they scale, and the part of a progress track that is filled.
#include "ui/transfer_window/transfer_window_look.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

using Features::TransferPhase;
using Features::TransferStatus;

// One row's height is also the minimum, so an empty list and a single row both give 308. Each
// further row adds 194: 308 + 194 = 502 for two and 696 for three. With the card the row count
// plays no part, so zero and three rows both give 520.
TEST(TransferWindowLook, HeightGrowsByRowAndIsFixedWithTheCard) {
  struct Case {
    std::size_t rows;
    bool card;
    int height;
  };
  const Case cases[] = {{0, false, 308}, {1, false, 308}, {2, false, 502},
                        {3, false, 696}, {0, true, 520},  {3, true, 520}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, card " << c.card);
    EXPECT_EQ(TransferWindowHeightDip(c.rows, c.card), c.height);
  }
}

TEST(TransferWindowLook, ControlsSitWhereTheyAreDrawnAndScaleLikeMulDiv) {
  EXPECT_EQ(HideButtonRect(), (DipRect{506, 15, 540, 49}));
  EXPECT_EQ(RowButtonRect(0), (DipRect{430, 157, 530, 189}));
  // Row buttons step by the same 194 as the window height: 157 + 2 * 194 = 545 for the top and 189
  // + 388 = 577 for the bottom.
  EXPECT_EQ(RowButtonRect(2), (DipRect{430, 545, 530, 577}));
  // Each row's button lies on its own panel's button face.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(RowButtonRect(i).top, RowPanelTopDip(i) + 79);

  struct Case {
    int id;
    DipRect at96;
    DipRect at144;
    DipRect at192;
  };
  // The odd coordinates are the ones that test rounding at 144 dpi: 25 * 144 / 96 = 37.5 becomes
  // 38, and 535 gives 802.5, which becomes 803. The hide button is not one of the card's controls,
  // so asking the card for it yields an empty rectangle, which stays empty at every scale.
  const Case cases[] = {
      {kReplaceButtonId, {25, 234, 535, 286}, {38, 351, 803, 429}, {50, 468, 1070, 572}},
      {kRenameButtonId, {25, 294, 535, 346}, {38, 441, 803, 519}, {50, 588, 1070, 692}},
      {kSkipButtonId, {25, 354, 535, 406}, {38, 531, 803, 609}, {50, 708, 1070, 812}},
      {kApplyToAllCheckId, {28, 424, 380, 452}, {42, 636, 570, 678}, {56, 848, 760, 904}},
      {kCancelConflictButtonId, {404, 420, 536, 458}, {606, 630, 804, 687}, {808, 840, 1072, 916}},
      {kHideButtonId, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CardControlRect(c.id), c.at96);
    EXPECT_EQ(ScaleRect(c.at96, 96), c.at96);
    EXPECT_EQ(ScaleRect(c.at96, 144), c.at144) << "halves round away from zero";
    EXPECT_EQ(ScaleRect(c.at96, 192), c.at192);
  }
}

TEST(TransferWindowLook, ProgressBarFillsByPercentOrSweepsWhileTheTotalIsUnknown) {
  TransferStatus known;
  known.phase = TransferPhase::kTransferring;
  known.totalKnown = true;
  TransferStatus unknown;
  unknown.phase = TransferPhase::kConnecting;
  TransferStatus unknownCancelled = unknown;
  unknownCancelled.phase = TransferPhase::kCancelled;
  // With a track of 300 a percent is 3 units, so 1 percent would be 3 wide and is raised to 6. The
  // sweeping piece is 66 wide, and its last offset of 234 puts its right edge at 234 + 66 = 300,
  // exactly the track's end.
  constexpr float kTrack = 300;
  struct Case {
    TransferStatus row;
    std::uint32_t percent;
    std::uint32_t updateCount;
    std::optional<BarSpan> span;
    const char* why;
  };
  const Case cases[] = {
      {known, 25, 7, BarSpan{0, 75}, "a quarter of the track"},
      {known, 99, 0, BarSpan{0, 297}, "held below the end"},
      {known, 1, 0, BarSpan{0, 6}, "never thinner than 6"},
      {known, 0, 0, std::nullopt, "nothing moved yet"},
      {unknown, 0, 0, BarSpan{0, 66}, "the sweep starts at the left"},
      {unknown, 0, 79, BarSpan{234, 66}, "and ends 78 % across"},
      {unknown, 0, 80, BarSpan{0, 66}, "once every 80 updates"},
      {unknownCancelled, 0, 40, std::nullopt, "an ended row does not sweep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<BarSpan> span = ProgressBarSpan(c.row, c.percent, c.updateCount, kTrack);
    // This has to be an ASSERT, since the comparisons below dereference both optionals.
    ASSERT_EQ(span.has_value(), c.span.has_value());
    if (!span) continue;
    EXPECT_NEAR(span->offset, c.span->offset, 0.01);
    EXPECT_NEAR(span->width, c.span->width, 0.01);
  }
  EXPECT_EQ(ProgressBarColour(TransferPhase::kCompleted), Rgb(119, 210, 171));
  EXPECT_EQ(ProgressBarColour(TransferPhase::kFailed), Rgb(242, 144, 137));
  EXPECT_EQ(ProgressBarColour(TransferPhase::kCancelled), Rgb(116, 168, 255));
  EXPECT_EQ(Rgb(12, 13, 16), 0x100D0Cu) << "COLORREF order: red in the low byte";
}

}  // namespace
}  // namespace Quillbay::UI
