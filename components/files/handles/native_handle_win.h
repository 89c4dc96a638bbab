#pragma once
// Windows build only: between UniqueHandle and the Win32 HANDLE and access rights.
#include <windows.h>

#include <cstdint>

#include "components/files/handles/file_access.h"
#include "components/files/handles/unique_handle.h"

namespace Quillbay::Components::Files {

inline HANDLE ToWin32Handle(const UniqueHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.Get());
}

// Takes ownership; INVALID_HANDLE_VALUE gives an empty handle.
inline UniqueHandle AdoptWin32Handle(HANDLE handle) {
  return UniqueHandle(reinterpret_cast<NativeHandle>(handle));
}

inline DWORD ToWin32Access(std::uint32_t access) {
  DWORD rights = 0;
  if ((access & FileAccess::kReadAttributes) != 0) rights |= FILE_READ_ATTRIBUTES;
  if ((access & FileAccess::kRead) != 0) rights |= GENERIC_READ;
  if ((access & FileAccess::kWrite) != 0) rights |= GENERIC_WRITE;
  if ((access & FileAccess::kDelete) != 0) rights |= DELETE;
  return rights;
}

}  // namespace Quillbay::Components::Files
