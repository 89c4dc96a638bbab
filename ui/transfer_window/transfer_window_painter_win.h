#pragma once
// Draws the file-transfer window with GDI+: the rows (or the conflict card) into the window's
// memory bitmap, and its owner-drawn Hide and row buttons. Everything is drawn in 96-DPI units
// under a world transform scaled to the window's DPI. GDI+ must have been started.
#include <windows.h>

#include <cstdint>

#include "features/file_transfer/transfer_status.h"

namespace Quillbay::UI {

class TransferWindowModel;

struct TransferWindowPaint {
  const TransferWindowModel* model = nullptr;  // Non-owning; what to draw.
  std::uint32_t dpi = 96;
  std::uint32_t updateCount = 0;  // Drives the sweep of a bar whose total is not known yet.
  int hoverId = 0;                // The option button under the mouse; 0 for none.
};

// Paints the whole client area (`widthPx` x `heightPx` pixels) into `dc`.
void PaintTransferWindow(HDC dc, int widthPx, int heightPx, const TransferWindowPaint& paint);
void DrawHideButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi);
void DrawRowButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi,
                   const Features::TransferStatus& row);
// One of the card's options (Replace, Rename, Skip): its part of the option's panel, lit while
// `hovered` or pressed, an arrow and the button's text in the palette's text colour (dimmed
// while disabled), and the focus ring. Drawn here rather than by the theme, whose command links
// write near-black text on the dark panel.
void DrawOptionButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi, bool hovered);
// One of the card's lines of text (CardLabel), the control's own text on its background.
void DrawCardLabel(const DRAWITEMSTRUCT& item, std::uint32_t dpi);

}  // namespace Quillbay::UI
