// Win32: OutputDebugStringW/A. Under Wine this output is invisible unless WINEDEBUG shows it.
#include <windows.h>

#include "network/log/debug_output.h"

namespace Quillbay::Network {

void WriteDebugOutput(const std::string& line) noexcept {
  if (line.size() < 0x7FFFFFFF) {
    const int size = static_cast<int>(line.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), size, nullptr, 0);
    if (units >= 1) {
      try {
        std::wstring wide(static_cast<size_t>(units), L'\0');
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), size, wide.data(),
                                units) == units) {
          OutputDebugStringW(wide.c_str());
          return;
        }
      } catch (...) {
      }
    }
  }
  WriteDebugOutputBytes(line);
}

void WriteDebugOutputBytes(const std::string& line) noexcept { OutputDebugStringA(line.c_str()); }

}  // namespace Quillbay::Network
