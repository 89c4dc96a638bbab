#pragma once
// The one tray icon (id 1) of the tray window: adding, changing and removing it, its tooltip
// and its balloon. The program ignores the Shell's answers (an Explorer that restarts or is
// slow must not stop the tray); they are returned for the tests.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace Quillbay::UI {

struct TrayIcons {
  HICON idle = nullptr;       // Resource 200.
  HICON connected = nullptr;  // Resource 201.
};

// Loads both icons at the small-icon size of the display that shows the notification area (the
// taskbar's monitor, else the primary one), at that display's DPI now; either may be null on
// failure.
TrayIcons LoadTrayIcons(HINSTANCE instance);
void DestroyTrayIcons(TrayIcons& icons);

class TrayIcon {
 public:
  explicit TrayIcon(HWND window) : window(window) {}

  // Adds the icon with the callback message WM_APP+1 (or brings it up to date, when the Shell
  // has it already) and turns on the version-4 events; true when both were done.
  bool Add(HICON icon, const std::wstring& tooltip) const;
  bool SetIconAndTooltip(HICON icon, const std::wstring& tooltip) const;
  bool SetTooltip(const std::wstring& tooltip) const;
  // An information balloon titled "Quillbay Clipboard", for 3000 ms; it replaces a shown one.
  bool ShowBalloon(const std::wstring& text) const;
  // Takes a shown balloon down (an empty balloon text).
  bool HideBalloon() const;
  bool Remove() const;

 private:
  NOTIFYICONDATAW Data(UINT flags) const;

  HWND window;
};

}  // namespace Quillbay::UI
