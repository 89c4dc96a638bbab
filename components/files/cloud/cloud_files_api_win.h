#pragma once
// Windows build only: the three Cloud Files functions the engine uses, declared here from
// their public documentation and bound at run time from cldapi.dll, which older systems (and
// Wine) do not have. Enumerations are passed as the 32-bit values they are.
#include <windows.h>

#include <cstdint>

namespace Quillbay::Components::Files::CloudFiles {

inline constexpr DWORD kPlaceholderInfoBasic = 0;  // CF_PLACEHOLDER_INFO_BASIC
inline constexpr DWORD kHydrateFlagNone = 0;       // CF_HYDRATE_FLAG_NONE

// CfGetPlaceholderStateFromAttributeTag: CF_PLACEHOLDER_STATE from attributes and reparse tag.
using GetPlaceholderStateFromAttributeTagFunction = DWORD(WINAPI*)(DWORD fileAttributes,
                                                                   DWORD reparseTag);
// CfHydratePlaceholder: downloads [startingOffset, startingOffset + length); length -1 is
// "to the end".
using HydratePlaceholderFunction = HRESULT(WINAPI*)(HANDLE file, LARGE_INTEGER startingOffset,
                                                    LARGE_INTEGER length, DWORD hydrateFlags,
                                                    OVERLAPPED* overlapped);
// CfGetPlaceholderInfo: fails with ERROR_NOT_A_CLOUD_FILE as an HRESULT for an ordinary file.
using GetPlaceholderInfoFunction = HRESULT(WINAPI*)(HANDLE file, DWORD infoClass, void* infoBuffer,
                                                    DWORD infoBufferLength, DWORD* returnedLength);

// The process-wide table; every entry is null when the module or the function is missing.
struct ApiTable {
  HMODULE module = nullptr;
  GetPlaceholderStateFromAttributeTagFunction getPlaceholderStateFromAttributeTag = nullptr;
  HydratePlaceholderFunction hydratePlaceholder = nullptr;
  GetPlaceholderInfoFunction getPlaceholderInfo = nullptr;
};

// Loaded from the system folder on the first call from any thread; released at process exit.
const ApiTable& Api();

}  // namespace Quillbay::Components::Files::CloudFiles
