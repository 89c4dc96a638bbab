// Win32: MAPISendMailW from the system folder's mapi32.dll (the default e-mail program registers
// itself behind it), loaded at the first report and kept for the life of the process.
#include <windows.h>

#include <mutex>

#include "ui/bug_report/simple_mapi.h"

namespace Quillbay::UI {
namespace {

static_assert(sizeof(MapiRecipDescW) == 40 && sizeof(MapiFileDescW) == 40 &&
                  sizeof(MapiMessageW) == 96,
              "the layout of Simple MAPI's 64-bit structures");

using SendMailFunction = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message,
                                        ULONG flags, ULONG reserved);

// Never unloaded: an e-mail program may leave threads of its own running in this process after
// MAPISendMailW returned, and unloading its code under them would crash the program. Loaded
// again at the next report when it could not be, as an e-mail program may have come since.
HMODULE MapiLibrary() {
  static std::mutex mutex;  // Guards library.
  static HMODULE library = nullptr;
  std::lock_guard lock(mutex);
  // Never a mapi32.dll from the program's folder or the current directory.
  if (library == nullptr) {
    library = LoadLibraryExW(L"mapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return library;
}

}  // namespace

MapiUlong SendMailWithMapi(MapiWindow owner, MapiMessageW& message, MapiUlong flags) {
  const HMODULE library = MapiLibrary();
  if (library == nullptr) return kMapiNotSupported;
  // GetProcAddress gives FARPROC; a cast through void (*)() is the one GCC accepts.
  const auto send = reinterpret_cast<SendMailFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "MAPISendMailW")));
  if (send == nullptr) return kMapiNotSupported;
  return send(0, owner, &message, flags, 0);
}

}  // namespace Quillbay::UI
