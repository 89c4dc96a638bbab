// Win32: MAPISendMailW from the system folder's mapi32.dll, loaded for each call (the default
// e-mail program registers itself behind it) and unloaded afterwards.
#include <windows.h>

#include "ui/bug_report/simple_mapi.h"

namespace Quillbay::UI {
namespace {

static_assert(sizeof(MapiRecipDescW) == 40 && sizeof(MapiFileDescW) == 40 &&
                  sizeof(MapiMessageW) == 96,
              "the layout of Simple MAPI's 64-bit structures");

using SendMailFunction = ULONG(WINAPI*)(ULONG_PTR session, ULONG_PTR uiParam, MapiMessageW* message,
                                        ULONG flags, ULONG reserved);

}  // namespace

MapiUlong SendMailWithMapi(MapiWindow owner, MapiMessageW& message, MapiUlong flags) {
  // Never a mapi32.dll from the program's folder or the current directory.
  const HMODULE library = LoadLibraryExW(L"mapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return kMapiNotSupported;
  // GetProcAddress gives FARPROC; a cast through void (*)() is the one GCC accepts.
  const auto send = reinterpret_cast<SendMailFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "MAPISendMailW")));
  MapiUlong result = kMapiNotSupported;
  if (send != nullptr) result = send(0, owner, &message, flags, 0);
  FreeLibrary(library);
  return result;
}

}  // namespace Quillbay::UI
