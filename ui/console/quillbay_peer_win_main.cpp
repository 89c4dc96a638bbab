// quillbay-peer on Windows: the arguments come as UTF-16 through wmain, as the tray's through
// wWinMain, so that a folder or a name beyond the ANSI code page arrives whole; they are handed
// on as UTF-8 (peer_console_program.h). An argument that is not valid UTF-16 becomes empty, and
// the parser names it.
#include <windows.h>

#include <string>
#include <vector>

#include "network/base/text_encoding.h"
#include "ui/console/peer_console_program.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Quillbay::WideToUtf8(argv[i]));
  return Quillbay::UI::RunPeerConsoleProgram(arguments);
}
