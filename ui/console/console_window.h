#pragma once
// A window of the calling thread that the clipboard can name as the opener and owner of a copy
// the console makes as another program: a message-only window on Windows, destroyed with this
// object; a token of its own on the host build.

namespace Quillbay::UI {

class ConsoleWindow {
 public:
  ConsoleWindow();
  ~ConsoleWindow();
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // Null when Windows could not make the window.
  void* Handle() const { return handle; }

 private:
  void* handle = nullptr;
};

}  // namespace Quillbay::UI
