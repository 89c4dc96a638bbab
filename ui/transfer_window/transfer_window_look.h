#pragma once
// How the file-transfer window is laid out and coloured: its size for a number of rows or the
// conflict card, every control's rectangle, the row panels' places and the progress bar. All
// in 96-DPI units, scaled to the window's DPI by ScaleRect (controls) or by the painter's world
// transform (drawing). Pure.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "features/file_transfer/transfer_status.h"
#include "ui/pairing/pairing_look.h"

namespace Quillbay::UI {

// Control ids. Row i's button is kFirstRowButtonId + i.
inline constexpr int kHideButtonId = 10;
inline constexpr int kFirstRowButtonId = 100;
inline constexpr int kReplaceButtonId = 300;
inline constexpr int kRenameButtonId = 301;
inline constexpr int kSkipButtonId = 302;
inline constexpr int kApplyToAllCheckId = 303;
inline constexpr int kCancelConflictButtonId = 304;
// The card's lines of text, each a control of its own so that a screen reader finds it: the
// question, the item's name, its folder, the hint and the prompt above the options.
inline constexpr int kCardHeadlineId = 305;
inline constexpr int kCardFileNameId = 306;
inline constexpr int kCardFolderId = 307;
inline constexpr int kCardHintId = 308;
inline constexpr int kCardPromptId = 309;

inline constexpr int kTransferWindowWidthDip = 560;
inline constexpr int kRowPitchDip = 194;         // From one row panel to the next.
inline constexpr int kHeaderDragHeightDip = 68;  // The window is dragged by this strip.

struct DipRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const DipRect&) const = default;
};

// 194 per row (at least one) and 114 more; 520 with the conflict card, whatever the rows.
int TransferWindowHeightDip(std::size_t rowCount, bool card);

DipRect HideButtonRect();
DipRect RowButtonRect(std::size_t index);
// The rectangle of a conflict-card control (Replace, Rename, Skip, Apply to all, Cancel); an
// empty rectangle for any other id.
DipRect CardControlRect(int id);
// How one of the card's lines of text is drawn: its control's rectangle, the type (size in
// 96-DPI pixels, bold), and its colour on its background.
struct CardLabelLook {
  int id;
  DipRect rect;
  float size;
  bool bold;
  Colour colour;
  Colour background;  // The band's, or the window's under the prompt.
};
// The card's lines, question first; the look of an id that is none of them is empty (id 0).
CardLabelLook CardLabel(int id);
inline constexpr int kCardLabelIds[] = {kCardHeadlineId, kCardFileNameId, kCardFolderId,
                                        kCardHintId, kCardPromptId};

// Each edge scaled as MulDiv scales it.
DipRect ScaleRect(const DipRect& rect, std::uint32_t dpi);

// The top of row i's panel.
int RowPanelTopDip(std::size_t index);
// The card's option panels behind Replace, Rename and Skip: their tops.
inline constexpr int kOptionPanelTopsDip[] = {232, 292, 352};

// The filled part of a row's progress track, as an offset from the track's left edge and a
// width. A known total with a percent above 0 fills from the left, at least 6 wide; an unknown
// total on a running row sweeps a segment 22 % of the track wide across 78 % of it once every
// 80 updates; otherwise nothing is filled.
struct BarSpan {
  float offset = 0;
  float width = 0;
};
std::optional<BarSpan> ProgressBarSpan(const Features::TransferStatus& row, std::uint32_t percent,
                                       std::uint32_t updateCount, float trackWidth);

// Colours (0x00BBGGRR).
constexpr Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}
inline constexpr Colour kWindowBackground = Rgb(12, 13, 16);
inline constexpr Colour kPrimaryText = Rgb(244, 245, 247);
inline constexpr Colour kSecondaryText = Rgb(155, 160, 171);
inline constexpr Colour kCardSecondaryText = Rgb(174, 178, 188);
inline constexpr Colour kPanelShadow = Rgb(4, 5, 7);
inline constexpr Colour kPanelFill = Rgb(24, 26, 31);
inline constexpr Colour kPanelOutline = Rgb(44, 47, 55);
inline constexpr Colour kFolderTile = Rgb(35, 47, 69);
inline constexpr Colour kFolderTab = Rgb(152, 193, 255);
inline constexpr Colour kAccent = Rgb(116, 168, 255);  // Folder body, running bar, focus ring.
inline constexpr Colour kTrackFill = Rgb(52, 57, 68);
inline constexpr Colour kCompletedBar = Rgb(119, 210, 171);
inline constexpr Colour kFailedRed = Rgb(242, 144, 137);  // Failed bar and status line.
inline constexpr Colour kButtonFace = Rgb(38, 41, 49);
inline constexpr Colour kButtonPressed = Rgb(61, 66, 78);
inline constexpr Colour kButtonOutline = Rgb(63, 68, 80);
inline constexpr Colour kHidePressed = Rgb(24, 26, 31);
inline constexpr Colour kCardRule = Rgb(48, 51, 59);
inline constexpr Colour kWarningBand = Rgb(55, 45, 18);
inline constexpr Colour kWarningRule = Rgb(116, 91, 28);
inline constexpr Colour kOptionFill = Rgb(29, 32, 38);
inline constexpr Colour kOptionFillHover = Rgb(35, 49, 68);
inline constexpr Colour kOptionOutline = Rgb(91, 99, 113);
inline constexpr Colour kOptionOutlineHover = Rgb(72, 153, 255);

// The bar's colour: green once completed, red once failed, blue otherwise.
Colour ProgressBarColour(Features::TransferPhase phase);
// The status line is red for a failed transfer.
Colour StatusLineColour(Features::TransferPhase phase);

}  // namespace Quillbay::UI
