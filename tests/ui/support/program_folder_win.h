#pragma once
// The folder of the running test program, where the build puts the other programs and DLLs it
// starts or loads (quillbay-peer.exe, the probes, the update framework's stand-in).
#include <windows.h>

#include <filesystem>

namespace Quillbay::Testing {

inline std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

}  // namespace Quillbay::Testing
