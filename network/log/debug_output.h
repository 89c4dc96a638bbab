#pragma once
// The debugger output channel: OutputDebugString on Windows, standard error on the host.

#include <string>

namespace Quillbay::Network {

// Sends a finished UTF-8 line; on Windows as UTF-16 when it is valid UTF-8, else as bytes.
void WriteDebugOutput(const std::string& line) noexcept;

// Sends the bytes unchanged (OutputDebugStringA on Windows).
void WriteDebugOutputBytes(const std::string& line) noexcept;

}  // namespace Quillbay::Network
