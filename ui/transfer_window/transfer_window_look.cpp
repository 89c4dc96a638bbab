/*
 * Turns row counts, control ids and transfer state into sizes, rectangles, bar spans and colours,
 * and keeps no state of its own. Rows are stacked at a fixed pitch, so a row's panel and button
 * follow from its index alone, while the card's controls sit at fixed places. Lengths stay in
 * 96-DPI units until ScaleRect converts a rectangle. The panel and button formulas each carry
 * their own base offset, so moving one means moving the other.
 */
#include "ui/transfer_window/transfer_window_look.h"

#include <algorithm>

namespace Quillbay::UI {
namespace {

using Features::TransferPhase;

constexpr int kRowsBaseHeightDip = 114;
constexpr int kCardHeightDip = 520;
// The share and the travel add up to 1, so the segment's right end meets the end of the track at
// the last step.
constexpr float kSweepShare = 0.22f;       // The moving segment's share of the track.
constexpr float kSweepTravel = 0.78f;      // How far across the track its left end goes.
constexpr std::uint32_t kSweepSteps = 80;  // Updates per sweep.
constexpr float kMinimumBarWidthDip = 6;

}  // namespace

int TransferWindowHeightDip(std::size_t rowCount, bool card) {
  if (card) return kCardHeightDip;
  // No rows give the same 194 + 114 = 308 as one row; three give 696.
  return kRowPitchDip * static_cast<int>(std::max<std::size_t>(1, rowCount)) + kRowsBaseHeightDip;
}

DipRect HideButtonRect() { return {506, 15, 540, 49}; }

DipRect RowButtonRect(std::size_t index) {
  // This is 79 below the panel's top: 157 against 78 for row 0, 351 against 272 for row 1.
  const int top = kRowPitchDip * static_cast<int>(index) + 157;
  return {430, top, 530, top + 32};
}

DipRect CardControlRect(int id) {
  switch (id) {
    case kReplaceButtonId:
      return {25, 234, 535, 286};
    case kRenameButtonId:
      return {25, 294, 535, 346};
    case kSkipButtonId:
      return {25, 354, 535, 406};
    case kApplyToAllCheckId:
      return {28, 424, 380, 452};
    case kCancelConflictButtonId:
      return {404, 420, 536, 458};
    default:
      return {};
  }
}

CardLabelLook CardLabel(int id) {
  constexpr int kRight = kTransferWindowWidthDip - 26;
  switch (id) {
    case kCardHeadlineId:
      return {id, {86, 74, kRight, 102}, 17, false, kPrimaryText, kWarningBand};
    case kCardFileNameId:
      return {id, {86, 105, kRight, 134}, 17, true, kPrimaryText, kWarningBand};
    case kCardFolderId:
      return {id, {86, 134, kRight, 156}, 13, false, kCardSecondaryText, kWarningBand};
    case kCardHintId:
      return {id, {86, 158, kRight, 180}, 12, false, kCardSecondaryText, kWarningBand};
    case kCardPromptId:
      return {id,           {24, 201, kTransferWindowWidthDip - 24, 229},
              16,           true,
              kPrimaryText, kWindowBackground};
    default:
      return {};
  }
}

DipRect ScaleRect(const DipRect& rect, std::uint32_t dpi) {
  // Edges are scaled rather than sizes, so rectangles that share an edge still share it after
  // rounding.
  return {ScaleDip(rect.left, dpi), ScaleDip(rect.top, dpi), ScaleDip(rect.right, dpi),
          ScaleDip(rect.bottom, dpi)};
}

int RowPanelTopDip(std::size_t index) { return 78 + kRowPitchDip * static_cast<int>(index); }

std::optional<BarSpan> ProgressBarSpan(const Features::TransferStatus& row, std::uint32_t percent,
                                       std::uint32_t updateCount, float trackWidth) {
  if (row.totalKnown) {
    if (percent == 0) return std::nullopt;
    // On a track 300 wide, 50 percent fills 150, while 1 percent would give 3 and is raised to 6.
    return BarSpan{0,
                   std::max(kMinimumBarWidthDip, static_cast<float>(percent) / 100 * trackWidth)};
  }
  if (Features::IsFinalPhase(row.phase)) return std::nullopt;
  // Dividing by 79 lets the step reach exactly 1: on a track 300 wide the segment, 66 wide, starts
  // at 0 for count 0, at 234 for count 79, and at 0 again for count 80.
  const float step = static_cast<float>(updateCount % kSweepSteps) / (kSweepSteps - 1);
  return BarSpan{step * kSweepTravel * trackWidth, kSweepShare * trackWidth};
}

Colour ProgressBarColour(TransferPhase phase) {
  if (phase == TransferPhase::kCompleted) return kCompletedBar;
  if (phase == TransferPhase::kFailed) return kFailedRed;
  return kAccent;
}

Colour StatusLineColour(TransferPhase phase) {
  return phase == TransferPhase::kFailed ? kFailedRed : kSecondaryText;
}

}  // namespace Quillbay::UI
