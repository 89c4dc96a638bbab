// QuillbayClipboard.exe: the tray program. Arguments are ignored.
#include <windows.h>

#include "ui/app/tray_program_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return Quillbay::UI::RunTrayProgram(instance);
}
