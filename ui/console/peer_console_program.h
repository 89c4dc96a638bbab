#pragma once
// The peer console program (quillbay-peer) from its arguments to its exit code: it parses the
// command line, takes the data folder, runs one peer network driven by the lines of standard
// input, and writes one event a line on standard output. Each build's entry point hands it the
// arguments as UTF-8 (wmain's UTF-16 on Windows). See peer_console.h and the README.

#include <string>
#include <vector>

namespace Quillbay::UI {

// `arguments` leaves out the program's name. Exit codes: 0 after quit or the end of input (and
// for --help), 1 when the peer network cannot run, 2 for a bad command line.
int RunPeerConsoleProgram(const std::vector<std::string>& arguments);

}  // namespace Quillbay::UI
