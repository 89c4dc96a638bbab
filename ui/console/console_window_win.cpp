// Windows: the clipboard's opener and owner is a window; a message-only "STATIC" window needs
// no class of our own and no message loop for a copy without delayed rendering.
#include <windows.h>

#include "ui/console/console_window.h"

namespace Quillbay::UI {

ConsoleWindow::ConsoleWindow()
    : handle(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr)) {}

ConsoleWindow::~ConsoleWindow() {
  if (handle != nullptr) DestroyWindow(static_cast<HWND>(handle));
}

}  // namespace Quillbay::UI
