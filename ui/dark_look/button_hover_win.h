#pragma once
// Owner-drawn buttons that light up under the mouse: a comctl32 subclass on each button follows
// the mouse onto it and off it again (TrackMouseEvent, since a button hears nothing once the
// mouse has left) and shows the hand cursor over it. A disabled button is never lit. Owned by
// the object of the buttons' window and used on that window's thread only; it must outlive the
// buttons, whose subclass is removed when they are destroyed.
#include <windows.h>

#include <functional>

namespace Quillbay::UI {

class ButtonHover {
 public:
  // `changed` runs when the lit button changes: the owner repaints what shows it. `moved`, when
  // given, runs at each move of the mouse over an enabled button, before any change.
  explicit ButtonHover(std::function<void()> changed, std::function<void()> moved = {});
  ButtonHover(const ButtonHover&) = delete;
  ButtonHover& operator=(const ButtonHover&) = delete;

  // Follows the mouse over `button`, a child with a control id other than 0, until it is
  // destroyed. False when the subclass cannot be set.
  bool Follow(HWND button);

  // Lights the button with control id `id`, or none for 0; `changed` runs if that is a change.
  void Light(int id);
  // No button is lit, and nothing is repainted: for when what showed the lit button is gone or
  // is about to be painted afresh.
  void Forget() { litId = 0; }

  // The control id of the lit button; 0 for none.
  int LitId() const { return litId; }

 private:
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclassId, DWORD_PTR refData);
  LRESULT HandleButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR subclassId);

  std::function<void()> changed;
  std::function<void()> moved;  // May be empty.
  int litId = 0;
};

}  // namespace Quillbay::UI
