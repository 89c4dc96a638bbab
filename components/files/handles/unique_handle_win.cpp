// Win32: a HANDLE is closed with CloseHandle, and delete-on-close is the file disposition
// information of the open handle, which needs DELETE access and fails for a folder that is not
// empty. The object then goes when its last handle closes.
#include <windows.h>

#include "components/files/handles/native_handle_win.h"
#include "components/files/handles/unique_handle.h"

namespace Quillbay::Components::Files {

// The windows build never records an origin.
struct HandleOrigin {};

void HandleOriginDeleter::operator()(HandleOrigin* origin) const noexcept { delete origin; }

void UniqueHandle::Close() noexcept {
  if (handle == kInvalidNativeHandle) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  handle = kInvalidNativeHandle;
}

bool MarkDeleteOnClose(UniqueHandle& handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(ToWin32Handle(handle), FileDispositionInfo, &disposition,
                                    sizeof disposition) != FALSE;
}

}  // namespace Quillbay::Components::Files
