#include <cstdio>

#include "network/log/debug_output.h"

namespace Quillbay::Network {

void WriteDebugOutput(const std::string& line) noexcept { WriteDebugOutputBytes(line); }

void WriteDebugOutputBytes(const std::string& line) noexcept {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace Quillbay::Network
