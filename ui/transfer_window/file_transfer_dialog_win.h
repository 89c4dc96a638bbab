#pragma once
// The small dark window of the files this computer receives: progress, a Cancel per transfer,
// and the card that asks what to do when an incoming item's name is taken (Replace, Rename,
// Skip or Cancel, with "Apply to all"). A member of the tray application on its UI thread: the
// tray calls Update on every timer tick and offers every message of its loop to
// PreTranslateMessage. What is shown and when is TransferWindowModel's; this class makes the
// window and its controls, follows the model's plan and paints. It shows itself only when a
// new transfer or a new question arrives, and hiding it never stops a transfer.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/transfer_window/transfer_window_model.h"

namespace Quillbay::UI {

class FileTransferDialog {
 public:
  using CancelCallback = std::function<void(const std::string& transferId)>;
  using DecideCallback =
      std::function<void(const std::string& requestId, FileConflictDecision decision)>;
  // Milliseconds of a monotonic clock; the auto-hide delay is measured with it.
  using Clock = std::function<std::uint64_t()>;

  // Starts GDI+ and makes the background brush; no window yet. An empty clock is
  // GetTickCount64.
  explicit FileTransferDialog(Clock clock = {});
  // Destroys the window, the font and the brush, and shuts GDI+ down if it started.
  ~FileTransferDialog();
  FileTransferDialog(const FileTransferDialog&) = delete;
  FileTransferDialog& operator=(const FileTransferDialog&) = delete;

  // One timer tick: the tray's transfer rows, the last peer name, how to cancel a transfer,
  // the open name-clash question if any, and how to answer it. The callbacks run later, on
  // this thread, when the user presses a button.
  void Update(std::vector<Features::TransferStatus> rows, std::wstring peerName,
              CancelCallback cancel, std::optional<FileConflictRequest> conflict,
              DecideCallback decide);
  // True when the message was the window's keyboard input and has been handled: Enter clicks
  // the focused control; Tab, Esc and Space work as in a dialog.
  bool PreTranslateMessage(const MSG& message);

  HWND WindowForTesting() const { return window; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK OptionProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclassId, DWORD_PTR refData);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleOptionMessage(HWND option, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR subclassId);

  bool Create();
  void Layout();
  void ResizeToContent();
  void RefreshRowButtons();
  void RefreshCardControls();
  void RefreshCardTexts();
  void SetHover(int id);
  // While the card asks, the window has a taskbar entry (and a place in Alt+Tab), so that a
  // keyboard reaches it: a program in the background cannot take the foreground itself.
  void ShowInTaskbar(bool shown);
  void OnActivate(bool active);
  void BringToFront(const TransferWindowPlan& plan);
  void CancelRow(std::size_t index);
  void Commit(std::uint32_t choice);
  void CloseCommand();
  void Paint();
  void PaintInto(HDC target);
  void OnDrawItem(const DRAWITEMSTRUCT& item);
  int WindowHeightPx() const;
  HWND CardControl(int id) const;

  HWND window = nullptr;  // Cleared at WM_NCDESTROY, with every control handle.
  HWND hideButton = nullptr;
  HWND replaceButton = nullptr;
  HWND renameButton = nullptr;
  HWND skipButton = nullptr;
  HWND applyToAllCheck = nullptr;
  HWND cancelConflictButton = nullptr;
  std::vector<HWND> rowButtons;  // Row i's button has id 100 + i.
  std::vector<HWND> cardLabels;  // The card's lines of text, in the order of kCardLabelIds.
  HWND lastFocus = nullptr;      // The card's control that had the focus when the window left.
  bool inTaskbar = false;        // The window has a taskbar entry (the card asks).
  TransferWindowModel model;
  CancelCallback cancel;
  DecideCallback decide;
  int hoverId = 0;         // The option button under the mouse; 0 for none.
  std::uint32_t dpi = 96;  // The window's DPI; 96 until it is created.
  HFONT font = nullptr;    // "Segoe UI" 13 units at `dpi`, for the controls.
  HBRUSH backgroundBrush = nullptr;
  ULONG_PTR gdiplusToken = 0;     // 0 when GDI+ did not start; then no window is ever made.
  std::uint32_t updateCount = 0;  // Updates that reached the window; drives the bar's sweep.
  Clock clock;
};

}  // namespace Quillbay::UI
