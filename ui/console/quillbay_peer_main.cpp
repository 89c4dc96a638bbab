// quillbay-peer on the host build: one peer network driven by commands on standard input, one
// event a line on standard output (peer_console_program.h). The arguments are the locale's
// bytes, which this program takes for UTF-8.
#include <string>
#include <vector>

#include "ui/console/peer_console_program.h"

int main(int argc, char** argv) {
  return Quillbay::UI::RunPeerConsoleProgram(std::vector<std::string>(argv + 1, argv + argc));
}
