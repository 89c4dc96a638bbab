#pragma once
// Simple MAPI's wide-character message as MAPISendMailW takes it, declared here from its public
// documentation: mingw-w64's mapi.h has only the ANSI structures. The layout matches Windows'
// (ULONG is 32 bits there, the strings are UTF-16); on the host build the same structures carry
// the host's wide text to the tests' senders.

#include <cstdint>

namespace Quillbay::UI {

using MapiUlong = std::uint32_t;
// The owner window as MAPISendMailW's ulUIParam (a ULONG_PTR) carries it.
using MapiWindow = std::uintptr_t;

inline constexpr MapiUlong kMapiTo = 1;                   // MAPI_TO: a primary recipient.
inline constexpr MapiUlong kMapiLogonUi = 0x1;            // MAPI_LOGON_UI
inline constexpr MapiUlong kMapiDialog = 0x8;             // MAPI_DIALOG: show the draft.
inline constexpr MapiUlong kMapiSuccess = 0;              // SUCCESS_SUCCESS
inline constexpr MapiUlong kMapiUserAbort = 1;            // MAPI_USER_ABORT
inline constexpr MapiUlong kMapiNotSupported = 26;        // MAPI_E_NOT_SUPPORTED
inline constexpr MapiUlong kMapiNoPosition = 0xFFFFFFFF;  // An attachment not placed in the text.

struct MapiRecipDescW {
  MapiUlong ulReserved;
  MapiUlong ulRecipClass;
  wchar_t* lpszName;
  wchar_t* lpszAddress;
  MapiUlong ulEIDSize;
  void* lpEntryID;
};

struct MapiFileDescW {
  MapiUlong ulReserved;
  MapiUlong flFlags;
  MapiUlong nPosition;
  wchar_t* lpszPathName;
  wchar_t* lpszFileName;
  void* lpFileType;
};

struct MapiMessageW {
  MapiUlong ulReserved;
  wchar_t* lpszSubject;
  wchar_t* lpszNoteText;
  wchar_t* lpszMessageType;
  wchar_t* lpszDateReceived;
  wchar_t* lpszConversationID;
  MapiUlong flFlags;
  MapiRecipDescW* lpOriginator;
  MapiUlong nRecipCount;
  MapiRecipDescW* lpRecips;
  MapiUlong nFileCount;
  MapiFileDescW* lpFiles;
};

// Hands the message to the default Simple MAPI client and returns its result code. Windows
// loads mapi32.dll from the system folder only, once, and keeps it; 26 when it or MAPISendMailW
// is missing. The host build has no Simple MAPI: always 26.
MapiUlong SendMailWithMapi(MapiWindow owner, MapiMessageW& message, MapiUlong flags);

}  // namespace Quillbay::UI
