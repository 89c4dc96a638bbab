// Win32: GDI+ drawing of the file-transfer window and its owner-drawn buttons, and the shared
// warning icon of the conflict card. GDI+ under Wine finds no font family by name and draws no
// text with one, so a text whose family is missing is drawn with a font made from a GDI
// LOGFONT of the same face, which the system's font mapper resolves on every platform.
#include <windows.h>

#include "ui/transfer_window/transfer_window_painter_win.h"

// clang-format off
#include <objidl.h>  // GDI+ needs it first; a lean <windows.h> leaves it out.
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>

#include "ui/transfer_window/transfer_window_look.h"
#include "ui/transfer_window/transfer_window_model.h"
#include "ui/transfer_window/transfer_window_texts.h"

namespace Quillbay::UI {
namespace {

using Features::TransferPhase;
using Features::TransferStatus;

// Used both for the GDI+ family and for the LOGFONT fallback, so the two paths ask for the same
// face.
constexpr wchar_t kFaceName[] = L"Segoe UI";
constexpr float kWarningIconDip = 48;

// Colour has the byte order of a COLORREF, so the GDI macros can split it. Alpha 255 makes every
// colour opaque.
Gdiplus::Color ToColor(Colour colour) {
  return Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// One GDI+ drawing surface over a DC, in 96-DPI units.
class Canvas {
 public:
  // GDI+ must already be started when a Canvas is made. The memory DC is separate from the drawing
  // DC and serves only to build fonts from a LOGFONT.
  Canvas(HDC dc, std::uint32_t dpi) : graphics(dc), fontDc(CreateCompatibleDC(dc)) {
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    const float scale = static_cast<float>(dpi) / 96;
    // From here on callers draw in 96-DPI units: at 144 DPI the scale is 1.5, so a panel 180 high
    // covers 270 pixels.
    graphics.ScaleTransform(scale, scale);
    family = std::make_unique<Gdiplus::FontFamily>(kFaceName);
    // The named family comes first, then GDI+'s generic sans serif. If neither is available both
    // pointers stay null, which sends MakeFont to the LOGFONT path.
    if (family->GetLastStatus() != Gdiplus::Ok || !family->IsAvailable()) {
      family.reset();
      const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif();
      if (generic != nullptr && generic->IsAvailable()) genericFamily = generic;
    }
  }
  ~Canvas() {
    if (fontDc != nullptr) DeleteDC(fontDc);
  }
  // A copy would delete the same fontDc twice.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void Clear(Colour colour) { graphics.Clear(ToColor(colour)); }

  void Fill(Colour colour, float left, float top, float width, float height) {
    Gdiplus::SolidBrush brush(ToColor(colour));
    graphics.FillRectangle(&brush, left, top, width, height);
  }

  void RoundFill(Colour colour, float left, float top, float width, float height, float radius) {
    Gdiplus::GraphicsPath path;
    RoundedBox(path, left, top, width, height, radius);
    Gdiplus::SolidBrush brush(ToColor(colour));
    graphics.FillPath(&brush, &path);
  }

  // The pen is centred on the path, so half of its 1-unit width falls outside the given box.
  // Callers that must stay within an area inset the box by half a unit.
  void RoundOutline(Colour colour, float left, float top, float width, float height, float radius) {
    Gdiplus::GraphicsPath path;
    RoundedBox(path, left, top, width, height, radius);
    Gdiplus::Pen pen(ToColor(colour), 1);
    graphics.DrawPath(&pen, &path);
  }

  void Line(Colour colour, float width, float x1, float y1, float x2, float y2) {
    Gdiplus::Pen pen(ToColor(colour), width);
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
    graphics.DrawLine(&pen, x1, y1, x2, y2);
  }

  // One line of text, vertically centred in the box and cut short with an ellipsis.
  void Text(const std::wstring& text, float left, float top, float width, float height, float size,
            bool bold, Colour colour,
            Gdiplus::StringAlignment alignment = Gdiplus::StringAlignmentNear) {
    // A box without width has no room for text, which can happen because callers subtract fixed
    // margins from the window's width.
    if (text.empty() || width <= 0) return;
    std::unique_ptr<Gdiplus::Font> font = MakeFont(size, bold);
    if (font == nullptr) return;
    Gdiplus::StringFormat format;
    // Without wrapping, a long name stays on one line, and the trimming below ends it with an
    // ellipsis instead of a cut letter.
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetAlignment(alignment);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush brush(ToColor(colour));
    const Gdiplus::RectF box(left, top, width, height);
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(), box, &format,
                        &brush);
  }

 private:
  static void RoundedBox(Gdiplus::GraphicsPath& path, float left, float top, float width,
                         float height, float radius) {
    // The corner diameter is capped by the box, so the arcs cannot overlap. The smallest progress
    // bar, 6 by 6 with radius 3, gets a diameter of 6 and becomes a dot.
    const float d = std::min({radius * 2, width, height});
    // The arcs run clockwise from the left edge. GDI+ joins each to the one before with a straight
    // line, which forms the sides, so their order matters.
    path.AddArc(left, top, d, d, 180, 90);
    path.AddArc(left + width - d, top, d, d, 270, 90);
    path.AddArc(left + width - d, top + height - d, d, d, 0, 90);
    path.AddArc(left, top + height - d, d, d, 90, 90);
    path.CloseFigure();
  }

  // Returns null when GDI+ reports an error for the font, and Text then draws nothing. A font is
  // made for each call and freed when the text is drawn.
  std::unique_ptr<Gdiplus::Font> MakeFont(float size, bool bold) {
    const INT style = bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    const Gdiplus::FontFamily* chosen = family ? family.get() : genericFamily;
    std::unique_ptr<Gdiplus::Font> font;
    if (chosen != nullptr) {
      // The size is not multiplied by the DPI here, because the canvas's transform already scales
      // what is drawn.
      font = std::make_unique<Gdiplus::Font>(chosen, size, style, Gdiplus::UnitPixel);
    } else {
      LOGFONTW logFont{};
      // A negative height asks GDI for a character height rather than a cell height, which matches
      // the em size used above. Adding 0.5 rounds to the nearest whole unit.
      logFont.lfHeight = -static_cast<LONG>(size + 0.5f);
      logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
      logFont.lfCharSet = DEFAULT_CHARSET;
      logFont.lfQuality = CLEARTYPE_QUALITY;
      // Copies at most LF_FACESIZE characters including the terminator, so the fixed array cannot
      // overflow.
      lstrcpynW(logFont.lfFaceName, kFaceName, LF_FACESIZE);
      font = std::make_unique<Gdiplus::Font>(fontDc, &logFont);
    }
    if (font->GetLastStatus() != Gdiplus::Ok) return nullptr;
    return font;
  }

  Gdiplus::Graphics graphics;
  HDC fontDc;                                          // Owned; only resolves LOGFONTs.
  std::unique_ptr<Gdiplus::FontFamily> family;         // "Segoe UI" when installed.
  const Gdiplus::FontFamily* genericFamily = nullptr;  // GDI+'s own; never deleted.
};

// Used by PaintRow at the button's place in the window and by DrawRowButton at the control's own
// origin, so both show the same face.
void DrawButtonFace(Canvas& canvas, float left, float top, const TransferStatus& row,
                    bool pressed) {
  // The half-unit inset leaves room for the outline: a box from 0.5 to 99.5 with a 1-unit pen
  // covers exactly 0 to 100, the width of RowButtonRect.
  canvas.RoundFill(pressed ? kButtonPressed : kButtonFace, left + 0.5f, top + 0.5f, 99, 31, 8);
  canvas.RoundOutline(kButtonOutline, left + 0.5f, top + 0.5f, 99, 31, 8);
  canvas.Text(RowButtonLabel(row.phase), left, top, 100, 32, 12, false,
              RowIsActive(row.phase) ? kPrimaryText : kSecondaryText,
              Gdiplus::StringAlignmentCenter);
}

// Everything is placed from the panel's top and the window's width. At width 560 the panel spans
// 22 to 538 and the track 104 to 404, which leaves the button's 430 to 530 free.
void PaintRow(Canvas& canvas, const TransferStatus& row, std::size_t index, float width,
              const TransferWindowPaint& paint) {
  const auto top = static_cast<float>(RowPanelTopDip(index));
  // The shadow is the same shape 2 units lower and is drawn first, so only its lower rim shows
  // beneath the panel.
  canvas.RoundFill(kPanelShadow, 22, top + 2, width - 44, 180, 14);
  canvas.RoundFill(kPanelFill, 22, top, width - 44, 180, 14);
  canvas.RoundOutline(kPanelOutline, 22, top, width - 44, 180, 14);

  // A folder with an arrow pointing into it: the files come to this computer.
  canvas.RoundFill(kFolderTile, 38, top + 27, 46, 46, 10);
  canvas.RoundFill(kFolderTab, 46, top + 38, 16, 6, 2);
  // Drawn after the tab and overlapping it by 2 units, so the two read as one folder.
  canvas.RoundFill(kAccent, 46, top + 42, 30, 22, 3);
  const Colour white = Rgb(255, 255, 255);
  // The shaft runs from 53 to 68, and both strokes of the head start at 53, so the arrow points
  // left.
  canvas.Line(white, 2.2f, 53, top + 52, 68, top + 52);
  canvas.Line(white, 2.2f, 53, top + 52, 58, top + 47);
  canvas.Line(white, 2.2f, 53, top + 52, 58, top + 57);

  canvas.Text(RowTitle(row), 104, top + 20, width - 148, 26, 16, true, kPrimaryText);
  canvas.Text(RowPeerLine(row, paint.model->PeerName()), 104, top + 48, width - 148, 22, 12, false,
              kSecondaryText);

  const float trackWidth = width - 260;
  canvas.RoundFill(kTrackFill, 104, top + 90, trackWidth, 6, 3);
  const std::uint32_t percent = RowProgressPercent(row);
  // Empty when nothing is to be filled, which leaves the bare track. Otherwise the bar goes over
  // the track with the same height and radius.
  if (const auto bar = ProgressBarSpan(row, percent, paint.updateCount, trackWidth)) {
    canvas.RoundFill(ProgressBarColour(row.phase), 104 + bar->offset, top + 90, bar->width, 6, 3);
  }
  canvas.Text(RowProgressText(row), 104, top + 106, width - 326, 22, 12, false, kSecondaryText);
  if (row.totalKnown) {
    // The box is right-aligned and ends at width - 156, which is also the track's right end: 404
    // at width 560.
    canvas.Text(std::to_wstring(percent) + L"%", width - 208, top + 106, 52, 22, 12, false,
                kPrimaryText, Gdiplus::StringAlignmentFar);
  }
  const DipRect button = RowButtonRect(index);
  DrawButtonFace(canvas, static_cast<float>(button.left), static_cast<float>(button.top), row,
                 false);
  canvas.Text(RowStatusLine(row), 40, top + 143, width - 80, 22, 12, false,
              StatusLineColour(row.phase));
}

void PaintRows(Canvas& canvas, float width, float height, const TransferWindowPaint& paint) {
  canvas.Text(L"File Transfers", 24, 16, width - 90, 25, 18, true, kPrimaryText);
  canvas.Text(L"QUILLBAY CLIPBOARD", 24, 43, width - 90, 17, 10, false, kSecondaryText);
  // At width 560 this cross spans 518 to 528 by 27 to 37, the same place as DrawHideButton's cross
  // at 12 to 22 inside a button whose corner is at 506, 15. Move them together.
  canvas.Line(kSecondaryText, 1.5f, width - 42, 27, width - 32, 37);
  canvas.Line(kSecondaryText, 1.5f, width - 32, 27, width - 42, 37);
  const std::vector<TransferStatus>& rows = paint.model->Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) PaintRow(canvas, rows[i], i, width, paint);
  // Placed from the bottom, so it follows the last row: with one row the height is 308 and the
  // line starts at 274, below the panel's end at 258.
  canvas.Text(L"Closing this window keeps your transfers running.", 24, height - 34, width - 48, 22,
              11, false, kSecondaryText);
}

void PaintCard(Canvas& canvas, float width, const TransferWindowPaint& paint) {
  canvas.Text(L"Action needed", 24, 15, width - 90, 27, 20, true, kPrimaryText);
  canvas.Text(L"QUILLBAY CLIPBOARD \u00B7 FILE TRANSFER", 24, 43, width - 90, 17, 10, false,
              kCardSecondaryText);
  canvas.Fill(kCardRule, 0, 66, width, 1);
  // The band covers 67 to 190, and the rule below overwrites its last unit. The labels that
  // CardLabel gives the band's background lie within it, from 74 to 180.
  canvas.Fill(kWarningBand, 0, 67, width, 123);
  canvas.Fill(kWarningRule, 0, 189, width, 1);
  // The question, the item, its folder, the hint and the prompt are controls of their own
  // (DrawCardLabel), which a screen reader can read.
  const int optionIds[] = {kReplaceButtonId, kRenameButtonId, kSkipButtonId};
  // Each panel is a little larger than its button: Replace has a panel from 232 to 288 and a
  // button from 234 to 286. The outline therefore stays visible around the control. The order of
  // the ids must match kOptionPanelTopsDip.
  for (std::size_t i = 0; i < std::size(optionIds); ++i) {
    const bool hovered = paint.hoverId == optionIds[i];
    const auto top = static_cast<float>(kOptionPanelTopsDip[i]);
    canvas.RoundFill(hovered ? kOptionFillHover : kOptionFill, 22, top, width - 44, 56, 6);
    canvas.RoundOutline(hovered ? kOptionOutlineHover : kOptionOutline, 22, top, width - 44, 56, 6);
  }
}

void DrawWarningIcon(HDC dc, std::uint32_t dpi) {
  // A shared icon belongs to the system, so it must not be destroyed here. It is loaded at 48
  // pixels and stretched by DrawIconEx at other scales.
  auto icon = static_cast<HICON>(
      LoadImageW(nullptr, IDI_WARNING, IMAGE_ICON, 48, 48, LR_SHARED | LR_DEFAULTCOLOR));
  if (icon == nullptr) icon = LoadIconW(nullptr, IDI_WARNING);
  if (icon == nullptr) return;
  // GDI does not see the canvas's transform, so positions are scaled by hand and rounded: at 144
  // DPI, 23 becomes 35, 95 becomes 143 and 48 becomes 72.
  const auto scaled = [dpi](float dip) {
    return static_cast<int>(dip * static_cast<float>(dpi) / 96 + 0.5f);
  };
  DrawIconEx(dc, scaled(23), scaled(95), icon, scaled(kWarningIconDip), scaled(kWarningIconDip), 0,
             nullptr, DI_NORMAL);
}

// Windows sets ODS_NOFOCUSRECT while keyboard cues are hidden, so a button focused by mouse need
// not show a ring.
bool ShowsFocus(const DRAWITEMSTRUCT& item) {
  return (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
}

}  // namespace

// Needs a non-null model and a DPI above 0. The pixel size is turned back into 96-DPI units, so
// 840 pixels at 144 DPI lay out as 560.
void PaintTransferWindow(HDC dc, int widthPx, int heightPx, const TransferWindowPaint& paint) {
  const float width = static_cast<float>(widthPx) * 96 / static_cast<float>(paint.dpi);
  const float height = static_cast<float>(heightPx) * 96 / static_cast<float>(paint.dpi);
  const bool card = paint.model->HasCard();
  {
    Canvas canvas(dc, paint.dpi);
    canvas.Clear(kWindowBackground);
    if (card) {
      PaintCard(canvas, width, paint);
    } else {
      PaintRows(canvas, width, height, paint);
    }
  }
  // Icons are GDI's; drawn once GDI+ has let go of the DC.
  if (card) DrawWarningIcon(dc, paint.dpi);
}

// Coordinates are the button's own, in a square of 34 units as HideButtonRect gives it, and assume
// that the DC's origin is the button's corner.
void DrawHideButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi) {
  Canvas canvas(item.hDC, dpi);
  canvas.Clear(kWindowBackground);
  if ((item.itemState & ODS_SELECTED) != 0) canvas.RoundFill(kHidePressed, 1, 1, 32, 32, 8);
  canvas.Line(kPrimaryText, 1.5f, 12, 12, 22, 22);
  canvas.Line(kPrimaryText, 1.5f, 22, 12, 12, 22);
  if (ShowsFocus(item)) canvas.RoundOutline(kAccent, 1, 1, 32, 32, 8);
}

void DrawRowButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi, const TransferStatus& row) {
  Canvas canvas(item.hDC, dpi);
  // The corners outside the rounded face take the panel's colour, so the button blends into the
  // row behind it.
  canvas.Clear(kPanelFill);
  DrawButtonFace(canvas, 0, 0, row, (item.itemState & ODS_SELECTED) != 0);
  if (ShowsFocus(item)) canvas.RoundOutline(kAccent, -1.5f, -1.5f, 103, 35, 9);
}

namespace {

// Holds up to 255 characters, and longer text is cut. A failed call or an empty control gives an
// empty string, which Text skips.
std::wstring ControlText(HWND control) {
  wchar_t text[256] = {};
  const int length = GetWindowTextW(control, text, 256);
  return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace

void DrawOptionButton(const DRAWITEMSTRUCT& item, std::uint32_t dpi, bool hovered) {
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  // A disabled option stays unlit even under the pointer. Pressing lights it as hovering does,
  // which also covers a press from the keyboard.
  const bool lit = enabled && (hovered || (item.itemState & ODS_SELECTED) != 0);
  // The size comes from the control, so the drawing follows its real rectangle: 765 pixels at 144
  // DPI give 510 units.
  const float width = static_cast<float>(item.rcItem.right - item.rcItem.left) * 96 / dpi;
  const float height = static_cast<float>(item.rcItem.bottom - item.rcItem.top) * 96 / dpi;
  Canvas canvas(item.hDC, dpi);
  // The same two fills as PaintCard uses for the panel behind, so an enabled option under the
  // pointer joins its panel without a seam.
  canvas.Clear(lit ? kOptionFillHover : kOptionFill);
  // An arrow, as a command link has, then the label.
  const Colour arrow = enabled ? kAccent : kSecondaryText;
  const float middle = height / 2;
  canvas.Line(arrow, 1.8f, 16, middle, 26, middle);
  canvas.Line(arrow, 1.8f, 21, middle - 5, 26, middle);
  canvas.Line(arrow, 1.8f, 21, middle + 5, 26, middle);
  // The label starts 12 units after the arrow's tip and stops 10 short of the right edge.
  canvas.Text(ControlText(item.hwndItem), 38, 0, width - 48, height, 15, true,
              enabled ? kPrimaryText : kSecondaryText);
  if (ShowsFocus(item)) canvas.RoundOutline(kAccent, 1.5f, 1.5f, width - 3, height - 3, 5);
}

// The control's id selects the type and colours, while the words come from its window text, so
// what is painted is what a screen reader is given.
void DrawCardLabel(const DRAWITEMSTRUCT& item, std::uint32_t dpi) {
  const CardLabelLook look = CardLabel(static_cast<int>(item.CtlID));
  const float width = static_cast<float>(item.rcItem.right - item.rcItem.left) * 96 / dpi;
  const float height = static_cast<float>(item.rcItem.bottom - item.rcItem.top) * 96 / dpi;
  Canvas canvas(item.hDC, dpi);
  // Filling with the label's own background lets the control merge with the band, or with the
  // window under the prompt.
  canvas.Clear(look.background);
  canvas.Text(ControlText(item.hwndItem), 0, 0, width, height, look.size, look.bold, look.colour);
}

}  // namespace Quillbay::UI
