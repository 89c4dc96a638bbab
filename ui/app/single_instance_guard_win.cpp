// Win32: a named mutex (CreateMutexW) decides which process of the session runs.
#include <windows.h>

#include "ui/app/single_instance_guard.h"

namespace Quillbay::UI {

SingleInstanceGuard::SingleInstanceGuard(const std::wstring& name) {
  if (name.empty()) {
    winError = ERROR_INVALID_PARAMETER;
    return;
  }
  HANDLE handle = CreateMutexW(nullptr, FALSE, name.c_str());
  winError = GetLastError();
  if (handle == nullptr) return;
  if (winError == ERROR_ALREADY_EXISTS) {
    status = kAlreadyRunning;
    CloseHandle(handle);
    return;
  }
  status = kFirstInstance;
  winError = 0;
  mutex = handle;
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (mutex != nullptr) CloseHandle(mutex);
}

}  // namespace Quillbay::UI
