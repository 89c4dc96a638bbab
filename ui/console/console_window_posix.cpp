// Host build: the in-memory clipboard only compares windows, so the object's own address is
// the window.
#include "ui/console/console_window.h"

namespace Quillbay::UI {

ConsoleWindow::ConsoleWindow() : handle(this) {}

ConsoleWindow::~ConsoleWindow() = default;

}  // namespace Quillbay::UI
