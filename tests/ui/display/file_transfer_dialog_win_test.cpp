// The file-transfer window on a real (virtual) display, driven as the tray drives it: updated
// with rows and questions, its messages offered to its hook before they are dispatched, and
// worked with the mouse and the keyboard as a user would. Its look is checked pixel by pixel
// against the colours and geometry it is drawn from, at 96 DPI here and at 192 DPI in a probe
// process started with Wine's LogPixels at 192; on the conflict card every label must stand at
// least 4.5:1 against its panel. Screenshots go to the build folder's screenshots/.
#include <windows.h>

#include "ui/transfer_window/file_transfer_dialog_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/network/support/captured_log.h"
#include "tests/ui/display/screen_capture_win.h"
#include "tests/ui/display/test_input_win.h"
#include "tests/ui/display/transfer_window_samples.h"
#include "tests/ui/support/program_folder_win.h"
#include "ui/transfer_window/transfer_window_look.h"

namespace Quillbay::UI {
namespace {

using Testing::ProgramFolder;

using Features::TransferPhase;
using Testing::ClickCentreOf;
using Testing::NameClash;
using Testing::Press;
using Testing::ReceivingRow;
using Testing::Screenshot;

// Colours the window is specified with, written out here rather than taken from the code.
constexpr std::uint32_t kBackground = RGB(12, 13, 16);
// Built with RGB, so the values are COLORREFs with red in the low byte. They compare directly with
// what a Screenshot returns, and Luminance relies on the same order.
constexpr std::uint32_t kPanel = RGB(24, 26, 31);
constexpr std::uint32_t kTrack = RGB(52, 57, 68);
constexpr std::uint32_t kRunningBar = RGB(116, 168, 255);
constexpr std::uint32_t kCompletedBar = RGB(119, 210, 171);
constexpr std::uint32_t kWarningBand = RGB(55, 45, 18);
constexpr std::uint32_t kOptionFill = RGB(29, 32, 38);
constexpr std::uint32_t kOptionFillHovered = RGB(35, 49, 68);

constexpr wchar_t kStopping[] = L"Stopping\u2026";

// Text beyond 255 characters would be cut off. A null handle gives an empty string, so a missing
// control shows up as a text mismatch.
std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

RECT ClientRectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // A RECT is laid out as two POINTs, so one call moves both corners from screen coordinates to
  // those of the parent's client area.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Takes the expected place in units of 96 DPI and compares it edge by edge after scaling, with no
// tolerance. At 192 DPI an edge at 24 is expected at 48.
void ExpectRect(const RECT& rect, const DipRect& dip, std::uint32_t dpi) {
  const DipRect expected = ScaleRect(dip, dpi);
  EXPECT_EQ(rect.left, expected.left);
  EXPECT_EQ(rect.top, expected.top);
  EXPECT_EQ(rect.right, expected.right);
  EXPECT_EQ(rect.bottom, expected.bottom);
}

// The dialog on this thread, updated as the tray updates it, with what its callbacks were told.
class Rig {
 public:
  // The mouse starts away from where the window shows, so that nothing is hovered.
  Rig() { SetCursorPos(0, 0); }

  // Passes the rows and the question, if there is one, with fresh callbacks that record into
  // cancels and answers. Leaving the conflict out tells the dialog that no question is open, which
  // is how the tests close the card.
  void Update(std::vector<Features::TransferStatus> rows,
              std::optional<FileConflictRequest> conflict = std::nullopt) {
    dialog.Update(
        std::move(rows), L"Laptop", [this](const std::string& id) { cancels.push_back(id); },
        std::move(conflict),
        [this](const std::string& requestId, FileConflictDecision decision) {
          answers.push_back({requestId, decision});
        });
  }

  HWND Window() const { return dialog.WindowForTesting(); }
  HWND Control(int id) const { return GetDlgItem(Window(), id); }

  // Runs this thread's messages as the tray's loop does: the dialog's hook sees each first.
  bool PumpUntil(const std::function<bool()>& condition) {
    // A hang guard measured on the real clock. The dialog's own time comes from nowMs and does not
    // move while this loop runs.
    const ULONGLONG deadline = GetTickCount64() + 20'000;
    while (!condition()) {
      if (GetTickCount64() > deadline) return false;
      MSG message;
      // The queue is drained before the condition is looked at again, so a condition that becomes
      // true inside a handler is noticed only after that handler has finished. If the condition
      // holds from the start, nothing is pumped.
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A message the hook consumed must not be dispatched too, or one key press could act
        // twice.
        if (dialog.PreTranslateMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // Sleeps until input arrives or 5 ms pass. The timeout matters for conditions that change
      // without a message reaching this thread.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
  }

  bool Shown() const { return Window() != nullptr && IsWindowVisible(Window()); }

  // The client area once everything pending is painted, saved as `name`.
  Screenshot Shot(const wchar_t* name) {
    EXPECT_TRUE(PumpUntil([&] { return Shown(); })) << "the window is not shown";
    // Invalidates the window with its child controls and paints them before returning, so the
    // capture does not depend on paint messages still in the queue.
    RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Screenshot shot = Testing::CaptureClientArea(Window());
    EXPECT_GT(shot.width, 0) << "nothing captured";
    EXPECT_TRUE(Testing::SavePng(shot, Testing::ScreenshotFolder() / name));
    return shot;
  }

  // A new question on top of `rows`, shown with Rename focused.
  void Ask(const std::vector<Features::TransferStatus>& rows, const std::string& requestId) {
    // Time moves only when a test moves it, so every update can be given an exact moment.
    nowMs += 50;
    Update(rows, NameClash(requestId));
    // The wait for focus fixes where the keyboard starts: the key sequences in the tests count
    // their Tabs from Rename. Callers wrap Ask in ASSERT_NO_FATAL_FAILURE, because an ASSERT in
    // here leaves only this function.
    ASSERT_TRUE(PumpUntil([&] { return Shown() && GetFocus() == Control(kRenameButtonId); }))
        << "Rename takes the focus of a new card";
    ASSERT_EQ(IsDlgButtonChecked(Window(), kApplyToAllCheckId), static_cast<UINT>(BST_UNCHECKED))
        << "a new question starts with Apply to all unchecked";
  }

  // Declared before the dialog, whose clock function reads it, so that it is initialised first and
  // destroyed last of the two.
  std::uint64_t nowMs = 1000;
  FileTransferDialog dialog{[this] { return nowMs; }};
  std::vector<std::string> cancels;
  std::vector<std::pair<std::string, FileConflictDecision>> answers;
};

// Pixels of `colour` on the middle line of row `index`'s progress track, at `dpi`.
int BarPixels(const Screenshot& shot, std::uint32_t dpi, std::size_t index, std::uint32_t colour) {
  const auto s = [dpi](int dip) { return ScaleDip(dip, dpi); };
  // The track starts 90 below the panel's top and is 6 high, so this is its middle line. It runs
  // from 104 to 404, a width of 300; at 192 DPI that is x from 208 up to, but not including, 808.
  const int y = s(RowPanelTopDip(index) + 90) + s(6) / 2;
  int count = 0;
  // Counts exact matches, so pixels blended at the ends of the bar are left out. The callers allow
  // a small tolerance for them.
  for (int x = s(104); x < s(404); ++x) count += shot.At(x, y) == colour;
  return count;
}

// The look of one receiving row at `percent` on the window's background, at `dpi`.
void ExpectRowLook(const Screenshot& shot, std::uint32_t dpi, std::size_t rows,
                   std::uint32_t percent, std::uint32_t barColour) {
  const auto s = [dpi](int dip) { return ScaleDip(dip, dpi); };
  // The sizes are ASSERTs because the points below are fixed places in the image: with another
  // size they would name other parts of the window or fall outside it.
  ASSERT_EQ(shot.width, s(560));
  ASSERT_EQ(shot.height, s(TransferWindowHeightDip(rows, false)));
  struct Point {
    int x, y;
    std::uint32_t colour;
    const char* what;
  };
  const int last = static_cast<int>(rows) - 1;
  // The last point sits at the right end of the track. It shows the track's colour until the
  // transfer is at 100 percent, when the bar has reached it and its own colour is expected there.
  const Point points[] = {
      {s(8), s(8), kBackground, "top left corner"},
      {s(300), s(70), kBackground, "between the header and the first panel"},
      {s(10), s(200), kBackground, "left of the panel"},
      {s(550), s(200), kBackground, "right of the panel"},
      {s(300), s(RowPanelTopDip(last) + 188), kBackground, "below the last panel"},
      {s(30), s(120), kPanel, "inside the panel"},
      {s(400), s(RowPanelTopDip(0) + 30), kPanel, "the panel right of the title"},
      {s(403), s(RowPanelTopDip(0) + 93) - 1, percent == 100 ? barColour : kTrack,
       "the track's far end"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(shot.At(p.x, p.y), p.colour) << std::hex << "at " << std::dec << p.x << "," << p.y;
  }
  // At 96 DPI the track is 300 pixels wide, so 25 percent gives 75 and 3 percent gives 9; at 192
  // DPI 25 percent gives 150. The floor of 6 is for percentages so small that the bar would
  // vanish.
  const int expected = std::max(6, static_cast<int>(percent * s(300) / 100));
  // The tolerance grows with the scale: 3 pixels at 96 DPI, 6 at 192.
  EXPECT_NEAR(BarPixels(shot, dpi, 0, barColour), expected, 3 * dpi / 96)
      << "the bar's filled width follows the percent";
}

// WCAG's relative luminance of a COLORREF and the contrast ratio of two colours.
double Luminance(std::uint32_t colour) {
  // Looks at the lowest byte only, so the caller shifts the wanted channel down: unshifted is red,
  // by 8 green, by 16 blue. The weights add up to 1, giving 0 for black and 1 for white.
  const auto channel = [](std::uint32_t value) {
    const double c = static_cast<double>(value & 0xFF) / 255;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour) + 0.7152 * channel(colour >> 8) + 0.0722 * channel(colour >> 16);
}

// The order of the two colours does not matter. Equal colours give 1, and black on white gives
// 1.05 / 0.05 = 21, the largest value possible.
double Contrast(std::uint32_t a, std::uint32_t b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the label inside `rect`: its panel is the colour most of the rectangle has,
// its text the colour most of the rest has (the glyphs' cores; their anti-aliased edges are
// fewer). 1 when nothing but the panel is drawn there.
double LabelContrast(const Screenshot& shot, const RECT& rect) {
  std::map<std::uint32_t, int> counts;
  // The rectangle is cut to the image so that no pixel outside it is read. If nothing is left the
  // map stays empty, the result is 1, and the readability check fails instead of passing on no
  // evidence.
  const int top = std::max(0, static_cast<int>(rect.top));
  const int bottom = std::min(shot.height, static_cast<int>(rect.bottom));
  const int left = std::max(0, static_cast<int>(rect.left));
  const int right = std::min(shot.width, static_cast<int>(rect.right));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      ++counts[shot.At(x, y)];
    }
  }
  if (counts.empty()) return 1;
  // Dereferences the largest element, so it must not be given an empty map; both calls are
  // preceded by a check. When two colours are equally frequent, the numerically smaller one is
  // taken.
  const auto most = [](const std::map<std::uint32_t, int>& of) {
    return std::max_element(of.begin(), of.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  };
  const std::uint32_t panel = most(counts);
  std::map<std::uint32_t, int> rest;
  for (const auto& [colour, count] : counts) {
    // Shades close to the panel are dropped first, as they could outnumber the text. For example,
    // of 900 panel pixels, 70 faint ones at contrast 1.2 and 60 of text, the text is chosen. Text
    // that is itself below 1.5 is dropped too and gives 1, which fails the check as it should.
    if (Contrast(colour, panel) > 1.5) rest[colour] = count;
  }
  return rest.empty() ? 1 : Contrast(most(rest), panel);
}

// Every label of the conflict card at `dpi` stands at least 4.5:1 against its panel: the
// heading, the question and the item, its folder and the hint, the prompt, the three options,
// "Apply to all" (its text, right of the box) and Cancel (inside its edge).
void ExpectCardLabelsReadable(const Screenshot& shot, std::uint32_t dpi) {
  const auto s = [dpi](int dip) { return ScaleDip(dip, dpi); };
  // Insets take the same amount off both sides, while skipLeft is taken off the left alone. For
  // "Apply to all" the values 0, 2, 22 start the rectangle 22 units in, past the box, and trim 2
  // from top and bottom; at 192 DPI those are 44 and 4 pixels.
  const auto scaled = [&](const DipRect& dip, int insetX = 0, int insetY = 0, int skipLeft = 0) {
    const DipRect r = ScaleRect(dip, dpi);
    return RECT{r.left + s(insetX) + s(skipLeft), r.top + s(insetY), r.right - s(insetX),
                r.bottom - s(insetY)};
  };
  struct Label {
    const char* what;
    RECT rect;
  };
  std::vector<Label> labels = {
      {"Action needed", scaled({24, 15, 470, 42})},
      {"the subtitle", scaled({24, 43, 470, 60})},
      {"Apply to all", scaled(CardControlRect(kApplyToAllCheckId), 0, 2, 22)},
      {"Cancel", scaled(CardControlRect(kCancelConflictButtonId), 4, 4)},
  };
  for (int id : {kReplaceButtonId, kRenameButtonId, kSkipButtonId}) {
    labels.push_back({id == kReplaceButtonId  ? "Replace"
                      : id == kRenameButtonId ? "Rename"
                                              : "Skip",
                      scaled(CardControlRect(id), 2, 2)});
  }
  // The places of these lines come from the same CardLabel table the window's controls are
  // compared with in another test, so a moved line is still measured where it stands.
  for (int id : kCardLabelIds) labels.push_back({"a line of the card", scaled(CardLabel(id).rect)});
  for (const Label& label : labels) {
    SCOPED_TRACE(label.what);
    EXPECT_GE(LabelContrast(shot, label.rect), 4.5)
        << "at " << label.rect.left << "," << label.rect.top << " " << dpi << " DPI";
  }
}

// The conflict card's look at `dpi`: its size, the background, the warning band, the option
// panels (hovered: the one under the mouse, 0 for none), and labels that can be read.
void ExpectCardLook(const Screenshot& shot, std::uint32_t dpi, int hovered = 0) {
  const auto s = [dpi](int dip) { return ScaleDip(dip, dpi); };
  ASSERT_EQ(shot.width, s(560));
  // The card's height is fixed at 520 whatever the number of rows behind it.
  ASSERT_EQ(shot.height, s(520));
  struct Point {
    int x, y;
    std::uint32_t colour;
    const char* what;
  };
  const Point points[] = {
      {s(8), s(8), kBackground, "top left corner"},
      {s(300), s(60), kBackground, "under the heading"},
      {s(5), s(100), kWarningBand, "the band, left of the icon"},
      {s(550), s(180), kWarningBand, "the band's far corner"},
      {s(10), s(215), kBackground, "left of the question"},
      {s(10), s(500), kBackground, "bottom left corner"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(shot.At(p.x, p.y), p.colour) << std::hex << "at " << std::dec << p.x << "," << p.y;
  }
  // The order has to match kOptionPanelTopsDip, since the same index picks the button and the top
  // of its panel.
  const int ids[] = {kReplaceButtonId, kRenameButtonId, kSkipButtonId};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const std::uint32_t fill = ids[i] == hovered ? kOptionFillHovered : kOptionFill;
    // Two samples are taken on one line, 28 below the panel's top: this one near the panel's left
    // edge, outside the option control, and the next inside the control. Both must have the same
    // fill, or the hovered panel would light up in part.
    EXPECT_EQ(shot.At(s(23) + 1, s(kOptionPanelTopsDip[i] + 28)), fill)
        << "the option panel left of the option";
    EXPECT_EQ(shot.At(s(530), s(kOptionPanelTopsDip[i] + 28)), fill)
        << "the option's own part of its panel";
  }
  ExpectCardLabelsReadable(shot, dpi);
}

TEST(FileTransferDialogTest, OneIncomingTransferShowsItsProgress) {
  Rig rig;
  rig.Update({ReceivingRow("a", 25)});
  // No pumping comes before this check: the first Update has to create the window itself.
  ASSERT_NE(rig.Window(), nullptr);
  wchar_t className[64] = {};
  GetClassNameW(rig.Window(), className, 64);
  EXPECT_STREQ(className, L"QuillbayFileTransferDialog");
  Screenshot shot = rig.Shot(L"transfer-one-row.png");
  ExpectRowLook(shot, 96, 1, 25, kRunningBar);
  EXPECT_EQ(TextOf(rig.Window()),
            L"Receiving files \u00B7 Holiday photos \u00B7 Receiving files\u2026");
  EXPECT_EQ(rig.PumpUntil([&] { return GetFocus() == rig.Control(kFirstRowButtonId); }), true)
      << "the row's Cancel takes the focus";
  ExpectRect(ClientRectOf(rig.Control(kFirstRowButtonId)), RowButtonRect(0), 96);
  ExpectRect(ClientRectOf(rig.Control(kHideButtonId)), HideButtonRect(), 96);

  struct Step {
    std::uint32_t percent;
    TransferPhase phase;
    std::uint32_t colour;
    const wchar_t* button;
  };
  // The percent goes up to 60, back to 3 and then to 100, so the bar has to shrink as well as
  // grow, and nothing of the longer bar may stay on the screen. Completion changes the colour of
  // the bar and the button's label.
  const Step steps[] = {{60, TransferPhase::kTransferring, kRunningBar, L"Cancel"},
                        {3, TransferPhase::kTransferring, kRunningBar, L"Cancel"},
                        {100, TransferPhase::kCompleted, kCompletedBar, L"Done"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.percent);
    rig.nowMs += 50;
    rig.Update({ReceivingRow("a", step.percent, step.phase)});
    shot = rig.Shot(step.percent == 100 ? L"transfer-one-row-complete.png"
                                        : L"transfer-one-row-progress.png");
    ExpectRowLook(shot, 96, 1, step.percent, step.colour);
    EXPECT_EQ(TextOf(rig.Control(kFirstRowButtonId)), step.button);
  }
  EXPECT_FALSE(IsWindowEnabled(rig.Control(kFirstRowButtonId))) << "Done cannot be pressed";
}

TEST(FileTransferDialogTest, TwoRowsShowOneUnderTheOther) {
  Rig rig;
  Features::TransferStatus waiting = ReceivingRow("a", 0, TransferPhase::kWaitingForSource);
  // The first row has no known total; the bar that is measured belongs to the second row, at 60
  // percent of 300, which is 180 pixels.
  waiting.totalKnown = false;
  rig.Update({waiting, ReceivingRow("b", 60)});
  const Screenshot shot = rig.Shot(L"transfer-two-rows.png");
  ASSERT_EQ(shot.width, 560);
  ASSERT_EQ(shot.height, 502);
  EXPECT_EQ(shot.At(300, 265), kBackground) << "between the panels";
  EXPECT_EQ(shot.At(30, 78 + 194 + 120), kPanel) << "inside the second panel";
  EXPECT_NEAR(BarPixels(shot, 96, 1, kRunningBar), 180, 3) << "the second row's bar";
  for (std::size_t i = 0; i < 2; ++i) {
    ExpectRect(ClientRectOf(rig.Control(kFirstRowButtonId + static_cast<int>(i))), RowButtonRect(i),
               96);
  }
  // GetDlgItem returns null for an id that does not exist, so two rows must have made no third
  // button.
  EXPECT_EQ(rig.Control(kFirstRowButtonId + 2), nullptr);
}

TEST(FileTransferDialogTest, ConflictCardShowsTheQuestion) {
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 99)};
  // The rows are shown without a question first, so the card then has to replace a list that is
  // already on the screen.
  rig.Update(rows);
  ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, "r1"));
  const Screenshot shot = rig.Shot(L"transfer-conflict-card.png");
  ExpectCardLook(shot, 96);
  EXPECT_EQ(TextOf(rig.Window()),
            L"Action needed \u00B7 File already exists \u00B7 Quillbay Clipboard");
  EXPECT_FALSE(IsWindowVisible(rig.Control(kFirstRowButtonId))) << "rows hide behind the card";
  // Walks the ids from Replace to Cancel, which therefore must stay consecutive and include "Apply
  // to all". A new id put between them would be checked here too.
  for (int id = kReplaceButtonId; id <= kCancelConflictButtonId; ++id) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsWindowVisible(rig.Control(id)));
    EXPECT_TRUE(IsWindowEnabled(rig.Control(id)));
    ExpectRect(ClientRectOf(rig.Control(id)), CardControlRect(id), 96);
  }
  EXPECT_EQ(TextOf(rig.Control(kApplyToAllCheckId)), L"Apply to all");

  // The mouse over Skip lights its panel up.
  RECT skip{};
  GetWindowRect(rig.Control(kSkipButtonId), &skip);
  SetCursorPos((skip.left + skip.right) / 2, (skip.top + skip.bottom) / 2);
  Screenshot hovered;
  // The colour changes only after the mouse message has been handled, so the condition repaints
  // and captures again on each turn. The point (24, 380) lies in Skip's panel, and the capture
  // that satisfied the condition is the one checked next.
  EXPECT_TRUE(rig.PumpUntil([&] {
    RedrawWindow(rig.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    hovered = Testing::CaptureClientArea(rig.Window());
    return hovered.width > 0 && hovered.At(24, 380) == kOptionFillHovered;
  })) << "no hover";
  ExpectCardLook(hovered, 96, kSkipButtonId);
  // Takes the mouse off the options, so that the next screenshot shows no hovered panel.
  SetCursorPos(5, 5);

  // A new question arrives while the card is still open, this time one that does not allow
  // Replace. The card has to take over the new state without being closed in between.
  rig.Update(rows, NameClash("r2", false));
  EXPECT_FALSE(IsWindowEnabled(rig.Control(kReplaceButtonId)))
      << "a folder is never replaced, nor replaces a file";
  rig.Shot(L"transfer-conflict-card-no-replace.png");
  rig.Update(rows);
  EXPECT_FALSE(IsWindowVisible(rig.Control(kRenameButtonId))) << "no question: the card closes";
  EXPECT_TRUE(IsWindowVisible(rig.Control(kFirstRowButtonId)));
}

TEST(FileTransferDialogTest, CardButtonsAnswerByMouse) {
  struct Case {
    int button;
    bool applyToAll;
    std::uint32_t choice;
  };
  // The expected choices are written as numbers: 0 replaces, 1 skips, 2 renames, 3 cancels. Note
  // that this is not the order of the buttons on the card, where Rename stands before Skip.
  const Case cases[] = {{kReplaceButtonId, false, 0},
                        {kRenameButtonId, true, 2},
                        {kSkipButtonId, true, 1},
                        {kCancelConflictButtonId, false, 3}};
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 50)};
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Every question gets its own id, "mouse1", "mouse2" and so on, so an answer given to an
    // earlier question cannot pass for the current one.
    const std::string requestId = "mouse" + std::to_string(++asked);
    ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, requestId));
    if (c.applyToAll) {
      ClickCentreOf(rig.Control(kApplyToAllCheckId));
      // The tick must be in place before the option is clicked, because the answer carries the
      // state of the box along with the choice.
      ASSERT_TRUE(rig.PumpUntil(
          [&] { return IsDlgButtonChecked(rig.Window(), kApplyToAllCheckId) == BST_CHECKED; }));
    }
    ClickCentreOf(rig.Control(c.button));
    // The list of answers is not cleared between the cases, so after the third question it must
    // hold three.
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.answers.size() == static_cast<size_t>(asked); }));
    EXPECT_EQ(rig.answers.back().first, requestId);
    EXPECT_EQ(rig.answers.back().second.choice, c.choice);
    EXPECT_EQ(rig.answers.back().second.applyToAll, c.applyToAll ? 1u : 0u);
    // The options are switched off once an answer is given. The next Ask enables them again by
    // bringing a question with a new id.
    EXPECT_FALSE(IsWindowEnabled(rig.Control(kSkipButtonId))) << "one answer per question";
  }
}

TEST(FileTransferDialogTest, CardAnswersByKeyboard) {
  struct Case {
    std::vector<std::vector<WORD>> keys;
    std::uint32_t choice;
    bool applyToAll;
    const char* why;
  };
  // Each inner list is one key or a modifier with its key, and each case starts on Rename. From
  // there Tab goes to Skip, then "Apply to all", then Cancel, and Shift+Tab goes back to Replace.
  // In the fifth case two Tabs reach the check box, Enter ticks it, Shift+Tab returns to Skip and
  // Space answers 1 with the tick set.
  const Case cases[] = {
      {{{VK_RETURN}}, 2, false, "Enter on the focused Rename"},
      {{{VK_TAB}, {VK_SPACE}}, 1, false, "Tab to Skip, Space"},
      {{{VK_SHIFT, VK_TAB}, {VK_RETURN}}, 0, false, "Shift+Tab back to Replace, Enter"},
      {{{VK_TAB}, {VK_TAB}, {VK_SPACE}, {VK_TAB}, {VK_RETURN}},
       3,
       true,
       "Space ticks Apply to all, Tab to Cancel, Enter"},
      {{{VK_TAB}, {VK_TAB}, {VK_RETURN}, {VK_SHIFT, VK_TAB}, {VK_SPACE}},
       1,
       true,
       "Enter on the check box ticks it; back to Skip, Space"},
      {{{VK_ESCAPE}}, 3, false, "Esc answers Cancel"},
  };
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 50)};
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string requestId = "keys" + std::to_string(++asked);
    ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, requestId));
    for (const std::vector<WORD>& chord : c.keys) {
      if (chord.size() == 1) {
        Press(chord[0]);
      } else {
        // The modifier comes first in the list. No case uses more than two keys at once.
        Press({chord[0], chord[1]});
      }
    }
    ASSERT_TRUE(rig.PumpUntil([&] { return rig.answers.size() == static_cast<size_t>(asked); }));
    EXPECT_EQ(rig.answers.back().first, requestId);
    EXPECT_EQ(rig.answers.back().second.choice, c.choice);
    EXPECT_EQ(rig.answers.back().second.applyToAll, c.applyToAll ? 1u : 0u);
  }
}

TEST(FileTransferDialogTest, RowCancelReadsStoppingUntilTheTransferEnds) {
  Rig rig;
  rig.Update({ReceivingRow("a", 10), ReceivingRow("b", 20)});
  // The first row's button gets the focus by itself, so Space can be pressed without a Tab before
  // it.
  ASSERT_TRUE(rig.PumpUntil([&] { return GetFocus() == rig.Control(kFirstRowButtonId); }));
  Press(VK_SPACE);
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.cancels.size() == 1; })) << "Space on row a";
  ClickCentreOf(rig.Control(kFirstRowButtonId + 1));
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.cancels.size() == 2; })) << "a click on row b";
  EXPECT_EQ(rig.cancels, (std::vector<std::string>{"a", "b"}));

  struct Step {
    TransferPhase reported;
    const wchar_t* label;
  };
  // After the cancel the source still reports transferring and then verifying. The button must
  // keep saying that it is stopping through both reports and change only when the transfer is
  // reported as cancelled.
  const Step steps[] = {{TransferPhase::kTransferring, kStopping},
                        {TransferPhase::kVerifying, kStopping},
                        {TransferPhase::kCancelled, L"Cancelled"}};
  for (const Step& step : steps) {
    rig.nowMs += 50;
    rig.Update({ReceivingRow("a", 10, step.reported), ReceivingRow("b", 20, step.reported)});
    for (int id : {kFirstRowButtonId, kFirstRowButtonId + 1}) {
      EXPECT_EQ(TextOf(rig.Control(id)), step.label);
      EXPECT_FALSE(IsWindowEnabled(rig.Control(id)));
    }
  }
  rig.Shot(L"transfer-cancelled.png");
  // The repeated updates must not send the cancel again.
  EXPECT_EQ(rig.cancels.size(), 2u) << "each transfer was cancelled once";
}

TEST(FileTransferDialogTest, HidesHalfASecondAfterEveryRowCompletedAndShowsForNewOnes) {
  Rig rig;
  rig.Update({ReceivingRow("a", 30)});
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.Shown(); }));

  ClickCentreOf(rig.Control(kHideButtonId));
  ASSERT_TRUE(rig.PumpUntil([&] { return !rig.Shown(); })) << "Hide hides";
  EXPECT_TRUE(rig.cancels.empty()) << "and stops nothing";
  rig.nowMs += 50;
  // The same transfer with more progress: a window the user has hidden stays hidden. What brings
  // it back in the next update is the unknown id "b".
  rig.Update({ReceivingRow("a", 40)});
  EXPECT_FALSE(rig.Shown()) << "progress does not bring it back";

  rig.nowMs += 50;
  rig.Update({ReceivingRow("a", 40), ReceivingRow("b", 0)});
  EXPECT_TRUE(rig.Shown()) << "a new transfer does";

  struct Step {
    std::uint64_t atMs;
    bool shown;
  };
  // The clock is set by hand. The update at 5000 is the first with both rows completed and starts
  // the half second; at 5499 only 499 ms have passed and the window is still there, at 5500 it
  // goes. The window is looked at right after each update, without pumping.
  const Step steps[] = {{5000, true}, {5499, true}, {5500, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.atMs);
    rig.nowMs = step.atMs;
    rig.Update({ReceivingRow("a", 100, TransferPhase::kCompleted),
                ReceivingRow("b", 100, TransferPhase::kCompleted)});
    EXPECT_EQ(rig.Shown(), step.shown);
  }
}

TEST(FileTransferDialogTest, CloseAnswersCancelWithTheCardAndOtherwiseHides) {
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 30)};
  ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, "r1"));
  // Sent directly, so the answer has been recorded when the call returns. It has to be the same
  // choice 3 that the card's Cancel button gives.
  SendMessageW(rig.Window(), WM_CLOSE, 0, 0);
  ASSERT_EQ(rig.answers.size(), 1u);
  EXPECT_EQ(rig.answers[0].first, "r1");
  EXPECT_EQ(rig.answers[0].second.choice, 3u);
  EXPECT_TRUE(rig.Shown()) << "the card stays until the question is gone";

  rig.nowMs += 50;
  // The owner reports that the question is gone. From here on the same close message means hide,
  // and it must add no second answer.
  rig.Update(rows);
  SendMessageW(rig.Window(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(rig.Shown());
  EXPECT_NE(rig.Window(), nullptr) << "hidden, not destroyed";
  EXPECT_EQ(rig.answers.size(), 1u);
  EXPECT_TRUE(rig.cancels.empty()) << "closing stops no transfer";
}

// A keyboard-only user must reach the question while the source holds its files: the window
// has a taskbar entry (and so a place in Alt+Tab) while the card asks, and none otherwise; each
// line of the card is a control with its text, which a screen reader reads.
TEST(FileTransferDialogTest, WhileTheCardAsksTheWindowHasATaskbarEntryAndReadableLines) {
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 40)};
  rig.Update(rows);
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.Shown(); }));
  // Read afresh at each check, because the styles change when the card opens and again when it
  // closes.
  const auto exStyle = [&] { return GetWindowLongPtrW(rig.Window(), GWL_EXSTYLE); };
  EXPECT_NE(exStyle() & WS_EX_TOOLWINDOW, 0) << "rows alone: no taskbar entry";
  EXPECT_EQ(exStyle() & WS_EX_APPWINDOW, 0);

  ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, "r1"));
  EXPECT_EQ(exStyle() & WS_EX_TOOLWINDOW, 0) << "the card: a taskbar entry";
  EXPECT_NE(exStyle() & WS_EX_APPWINDOW, 0);
  struct Line {
    int id;
    const wchar_t* text;
  };
  // The name and the folder have to agree with the sample question made by NameClash; the other
  // lines are the card's own wording.
  const Line lines[] = {
      {kCardHeadlineId, L"A file with this name already exists"},
      {kCardFileNameId, L"beach.jpg"},
      {kCardFolderId, L"C:\\Users\\me\\Desktop\\Holiday photos"},
      {kCardHintId, L"Choose what to do with the incoming item."},
      {kCardPromptId, L"Select an option to continue the transfer"},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.id);
    EXPECT_TRUE(IsWindowVisible(rig.Control(line.id)));
    EXPECT_EQ(TextOf(rig.Control(line.id)), line.text);
    ExpectRect(ClientRectOf(rig.Control(line.id)), CardLabel(line.id).rect, 96);
  }
  for (int id : {kReplaceButtonId, kRenameButtonId, kSkipButtonId}) {
    EXPECT_NE(TextOf(rig.Control(id)), L"") << "each option has its name";
  }

  // The same rows without the question undo everything the card changed: the taskbar entry goes
  // and its lines are hidden, while the window stays.
  rig.Update(rows);
  EXPECT_TRUE(rig.Shown()) << "the rows stay";
  EXPECT_NE(exStyle() & WS_EX_TOOLWINDOW, 0) << "no question: no taskbar entry";
  EXPECT_EQ(exStyle() & WS_EX_APPWINDOW, 0);
  EXPECT_FALSE(IsWindowVisible(rig.Control(kCardHeadlineId)));
}

// Back from another window (the taskbar entry, Alt+Tab): the keyboard is on the option it was
// on, or on the card's first choice, and Enter answers at once.
TEST(FileTransferDialogTest, ActivatedAgainTheCardGivesTheKeyboardBackToItsOptions) {
  Rig rig;
  const std::vector<Features::TransferStatus> rows = {ReceivingRow("a", 40)};
  ASSERT_NO_FATAL_FAILURE(rig.Ask(rows, "r1"));
  // Stands in for another program's window but belongs to this thread, so the rig's loop runs its
  // messages as well and SetFocus can be used on it.
  const HWND other =
      CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  const auto awayAndBack = [&] {
    // Waits until the other window really is in front. Going back before that could leave the card
    // without ever having been deactivated, and nothing would be tested.
    SetForegroundWindow(other);
    EXPECT_TRUE(rig.PumpUntil([&] { return GetForegroundWindow() == other; }));
    // Moves this thread's focus off the card, so finding it on an option later shows that the
    // dialog put it there.
    SetFocus(other);
    SetForegroundWindow(rig.Window());
    return rig.PumpUntil([&] { return GetForegroundWindow() == rig.Window(); });
  };
  ASSERT_TRUE(awayAndBack());
  EXPECT_TRUE(rig.PumpUntil([&] { return GetFocus() == rig.Control(kRenameButtonId); }))
      << "the card's first choice";
  // The second round starts from Skip. Returning to Rename would have passed in the first round,
  // so this is what shows that the last option is remembered.
  Press(VK_TAB);
  ASSERT_TRUE(rig.PumpUntil([&] { return GetFocus() == rig.Control(kSkipButtonId); }));
  ASSERT_TRUE(awayAndBack());
  EXPECT_TRUE(rig.PumpUntil([&] { return GetFocus() == rig.Control(kSkipButtonId); }))
      << "the option it was on";
  Press(VK_RETURN);
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.answers.size() == 1; }));
  EXPECT_EQ(rig.answers[0].second.choice, 1u) << "Skip";
  DestroyWindow(other);
}

// A callback that throws (the service it reaches failed) is caught at the window procedure, logged,
// and the window goes on: the next update and the next click work.
TEST(FileTransferDialogTest, AnExceptionFromACallbackIsLoggedAndTheWindowGoesOn) {
  Rig rig;
  FileTransferDialog& dialog = rig.dialog;
  int cancels = 0;
  // Does not use the rig's Update, because the cancel callback here has to throw. It throws at the
  // first cancel only, so that the second click can show the window still working.
  const auto update = [&](std::vector<Features::TransferStatus> rows) {
    dialog.Update(
        std::move(rows), L"Laptop",
        [&](const std::string&) {
          if (++cancels == 1) throw std::runtime_error("the service went away");
        },
        std::nullopt, nullptr);
  };
  update({ReceivingRow("a", 10), ReceivingRow("b", 20)});
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.Shown(); }));
  Network::Testing::CapturedLog log;
  ClickCentreOf(rig.Control(kFirstRowButtonId));
  // The counter goes up just before the throw, but PumpUntil looks at it only after the message
  // has been dispatched. By then the exception has been caught and logged, so the log can be read
  // at once.
  ASSERT_TRUE(rig.PumpUntil([&] { return cancels == 1; }));
  const std::string lines = log.Text();
  // Message 0x0111 is WM_COMMAND, the notification a clicked button sends to its parent.
  EXPECT_NE(lines.find("[App][ERROR] window procedure failed class=QuillbayFileTransferDialog "
                       "message=0x0111 reason=the service went away"),
            std::string::npos)
      << lines;
  update({ReceivingRow("a", 10), ReceivingRow("b", 30)});
  ClickCentreOf(rig.Control(kFirstRowButtonId + 1));
  ASSERT_TRUE(rig.PumpUntil([&] { return cancels == 2; })) << "the window still answers";
  EXPECT_TRUE(rig.Shown());
}

// A move to a monitor of another scale: the window takes the suggested place and lays itself
// out again at the new DPI.
TEST(FileTransferDialogTest, ADpiChangeScalesTheWindowAndItsControls) {
  Rig rig;
  rig.Update({ReceivingRow("a", 25), ReceivingRow("b", 50)});
  ASSERT_TRUE(rig.PumpUntil([&] { return rig.Shown(); }));
  // At 192 DPI two rows need twice 560 by 502, so the suggested rectangle is 1120 by 1004 with its
  // corner at (40, 30). The client area is checked against the same size, so the window must have
  // no frame around it.
  RECT suggested{40, 30, 40 + 1120, 30 + 1004};
  // The low and high words carry the DPI of the two axes, and the last argument points to the
  // suggested rectangle. Sending the message acts out the move without a second monitor.
  SendMessageW(rig.Window(), WM_DPICHANGED, MAKEWPARAM(192, 192),
               reinterpret_cast<LPARAM>(&suggested));
  RECT window{};
  GetWindowRect(rig.Window(), &window);
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 30);
  RECT client{};
  GetClientRect(rig.Window(), &client);
  EXPECT_EQ(client.right, 1120);
  EXPECT_EQ(client.bottom, 2 * TransferWindowHeightDip(2, false));
  ExpectRect(ClientRectOf(rig.Control(kHideButtonId)), HideButtonRect(), 192);
  for (std::size_t i = 0; i < 2; ++i) {
    ExpectRect(ClientRectOf(rig.Control(kFirstRowButtonId + static_cast<int>(i))), RowButtonRect(i),
               192);
  }
  const Screenshot shot = rig.Shot(L"transfer-dpi-changed.png");
  EXPECT_NEAR(BarPixels(shot, 192, 1, kRunningBar), 300, 6) << "the second bar, half of 600";

  // A card opened afterwards is laid out at the new DPI too.
  ASSERT_NO_FATAL_FAILURE(rig.Ask({ReceivingRow("a", 25), ReceivingRow("b", 50)}, "r1"));
  GetClientRect(rig.Window(), &client);
  // The card's height of 520, doubled.
  EXPECT_EQ(client.bottom, 1040);
  ExpectRect(ClientRectOf(rig.Control(kRenameButtonId)), CardControlRect(kRenameButtonId), 192);
}

// --- The same window at 192 DPI, in a probe process started with LogPixels at 192.

struct ProbeReport {
  // Zero until the probe's report gives a value, so a report without this line fails the DPI
  // comparison.
  std::uint32_t dpi = 0;
  SIZE client{};
  std::map<int, std::pair<RECT, bool>> controls;  // Client rectangle, visible.
  Screenshot shot;
};

// Sets the prefix's system DPI for processes started while it lives, and puts it back.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    DWORD size = sizeof previous;
    // The old value has to be read before the new one is written. Whether there was one is kept as
    // well, since "none" must be restored by deleting, not by writing 0.
    hadValue = RegQueryValueExW(key, L"LogPixels", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(&previous), &size) == ERROR_SUCCESS;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }
  ~SystemDpi() {
    if (hadValue) {
      // Runs however the scope is left, including the early returns in RunProbe, so a failed probe
      // does not change the DPI for programs started later.
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous),
                     sizeof previous);
    } else {
      RegDeleteValueW(key, L"LogPixels");
    }
    RegCloseKey(key);
  }
  // A copy would restore the value twice and close the same key twice.
  SystemDpi(const SystemDpi&) = delete;
  SystemDpi& operator=(const SystemDpi&) = delete;

 private:
  HKEY key = nullptr;
  // Meaningful only while hadValue is true.
  DWORD previous = 0;
  bool hadValue = false;
};

std::optional<ProbeReport> RunProbe(const wchar_t* scenario, DWORD dpi, const wchar_t* png) {
  // The process id in the name keeps test programs that run at the same time from reading each
  // other's reports.
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() /
      (L"transfer-probe-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  // The two paths are quoted because they may contain spaces. The scenario and the picture's name
  // are not, so they must be single words.
  std::wstring command = L"\"" + (ProgramFolder() / L"transfer_window_probe.exe").wstring() +
                         L"\" " + scenario + L" \"" + report.wstring() + L"\" " + png;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  {
    SystemDpi system(dpi);
    // The command line is passed as a writable buffer because CreateProcessW may modify it in
    // place.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "the probe did not start, error " << GetLastError();
      return std::nullopt;
    }
    // The probe reads the DPI as it starts; it must not see the value put back before then.
    const bool ended = WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
    // Starts as 1, so an exit code that could not be read counts as a failure. All use of the
    // process handle, ending a hung probe included, has to come before the handles are closed.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended || exitCode != 0) {
      ADD_FAILURE() << "the probe failed with " << exitCode;
      return std::nullopt;
    }
  }

  ProbeReport result;
  std::ifstream text(report);
  std::string line;
  // One fact per line, named by its first word; lines with an unknown name are skipped. "control 7
  // 10 20 110 50 1" stores under 7 the rectangle from (10, 20) to (110, 50), visible.
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "dpi") words >> result.dpi;
    if (kind == "client") words >> result.client.cx >> result.client.cy;
    if (kind == "control") {
      int id = 0, visible = 0;
      RECT rect{};
      words >> id >> rect.left >> rect.top >> rect.right >> rect.bottom >> visible;
      result.controls[id] = {rect, visible != 0};
    }
  }
  // The suffix is added to a copy, so the report's own path stays usable below. The file holds
  // width and height as two 32-bit numbers, followed by one 32-bit value per pixel.
  std::ifstream pixels(std::filesystem::path(report) += L".pixels", std::ios::binary);
  // Zeros stand for a missing file: the shot then has no pixels, and the size checks of the
  // callers fail.
  std::uint32_t size[2] = {};
  pixels.read(reinterpret_cast<char*>(size), sizeof size);
  result.shot.width = static_cast<int>(size[0]);
  result.shot.height = static_cast<int>(size[1]);
  result.shot.pixels.resize(static_cast<std::size_t>(size[0]) * size[1]);
  pixels.read(reinterpret_cast<char*>(result.shot.pixels.data()),
              static_cast<std::streamsize>(result.shot.pixels.size() * sizeof(std::uint32_t)));
  // Both streams are closed before the files are removed, because Windows does not delete a file
  // that this program holds open without sharing deletion. A failed removal is ignored.
  text.close();
  pixels.close();
  std::error_code ignored;
  std::filesystem::remove(report, ignored);
  std::filesystem::remove(std::filesystem::path(report) += L".pixels", ignored);
  // A read that gets fewer bytes than asked for leaves the stream in a failed state, which is
  // still visible here after the close. An empty shot is left to the size checks.
  if (!pixels && result.shot.width > 0) ADD_FAILURE() << "the probe's pixels are cut short";
  return result;
}

TEST(FileTransferDialogDpiTest, TheLayoutAt192DpiIsTheLayoutAt96Doubled) {
  // The probe's window shares this desktop, so a mouse left over it could light up an option.
  SetCursorPos(0, 0);
  struct Scenario {
    const wchar_t* name;
    bool card;
  };
  for (const Scenario& scenario : {Scenario{L"row", false}, Scenario{L"card", true}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(scenario.name)));
    const std::wstring stem = std::wstring(L"transfer-") + scenario.name;
    const std::optional<ProbeReport> at96 =
        RunProbe(scenario.name, 96, (stem + L"-96dpi.png").c_str());
    const std::optional<ProbeReport> at192 =
        RunProbe(scenario.name, 192, (stem + L"-192dpi.png").c_str());
    ASSERT_TRUE(at96 && at192);
    EXPECT_EQ(at96->dpi, 96u);
    // Without the new DPI both runs would look the same and the doubling checks below would fail
    // one after another, so the test stops here with the reason.
    ASSERT_EQ(at192->dpi, 192u) << "LogPixels did not reach the probe";
    const int height = TransferWindowHeightDip(1, scenario.card);
    EXPECT_EQ(at96->client.cx, 560);
    EXPECT_EQ(at96->client.cy, height);
    EXPECT_EQ(at192->client.cx, 1120);
    EXPECT_EQ(at192->client.cy, 2 * height);
    ASSERT_EQ(at96->controls.size(), at192->controls.size());
    for (const auto& [id, place] : at96->controls) {
      SCOPED_TRACE(id);
      const RECT& small = place.first;
      const auto found = at192->controls.find(id);
      ASSERT_NE(found, at192->controls.end());
      const RECT& large = found->second.first;
      // Exact doubling is required, with no rounding allowance, since 192 is twice 96.
      EXPECT_EQ(large.left, 2 * small.left);
      EXPECT_EQ(large.top, 2 * small.top);
      EXPECT_EQ(large.right, 2 * small.right);
      EXPECT_EQ(large.bottom, 2 * small.bottom);
      EXPECT_EQ(found->second.second, place.second) << "the same controls show";
    }
    if (scenario.card) {
      // The absolute place is compared at 96 DPI for one control. Together with the doubling
      // above, that also fixes its place at 192.
      ExpectRect(at96->controls.at(kRenameButtonId).first, CardControlRect(kRenameButtonId), 96);
      ExpectCardLook(at96->shot, 96);
      ExpectCardLook(at192->shot, 192);
    } else {
      ExpectRect(at96->controls.at(kFirstRowButtonId).first, RowButtonRect(0), 96);
      // At 25 percent the bar should be 75 pixels wide here and 150 in the next check.
      ExpectRowLook(at96->shot, 96, 1, 25, kRunningBar);
      ExpectRowLook(at192->shot, 192, 1, 25, kRunningBar);
    }
  }
}

}  // namespace
}  // namespace Quillbay::UI
