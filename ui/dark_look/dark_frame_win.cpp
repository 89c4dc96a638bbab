// Win32: DWM frame attributes. mingw-w64's dwmapi.h has no names for the Windows 11 frame
// attributes; their values are written out below.
#include <windows.h>

#include "ui/dark_look/dark_frame_win.h"

#include <dwmapi.h>

namespace Quillbay::UI {
namespace {

constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmCaptionColor = 35;
constexpr DWORD kDwmTextColor = 36;
constexpr DWORD kDwmCornerRound = 2;

}  // namespace

void ApplyDarkFrame(HWND window) {
  const BOOL dark = TRUE;
  const COLORREF caption = 0x000000;
  const COLORREF captionText = 0xFFFFFF;
  const DWORD corner = kDwmCornerRound;
  DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
  DwmSetWindowAttribute(window, kDwmCaptionColor, &caption, sizeof caption);
  DwmSetWindowAttribute(window, kDwmTextColor, &captionText, sizeof captionText);
  DwmSetWindowAttribute(window, kDwmWindowCornerPreference, &corner, sizeof corner);
}

void ExtendFrameOnePixel(HWND window) {
  const MARGINS margins{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window, &margins);
}

}  // namespace Quillbay::UI
