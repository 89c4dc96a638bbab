// Win32: CreateFileW(CREATE_NEW), one WriteFile, FlushFileBuffers, then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, which replaces the target in one step
// and returns only once the move is on the disk.
#include <windows.h>

#include "components/stores/stored_file.h"

namespace Quillbay::Components {

std::string TemporaryFileSuffix() {
  return "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64()) +
         ".tmp";
}

bool WriteAndRename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view contents) {
  if (contents.size() > MAXDWORD) return false;
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(contents.size());
  const bool ok = WriteFile(file, contents.data(), size, &written, nullptr) && written == size &&
                  FlushFileBuffers(file);
  const bool closed = CloseHandle(file);
  if (!ok || !closed ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace Quillbay::Components
