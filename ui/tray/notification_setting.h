#pragma once
// The user's choice of clipboard balloons: "ShowClipboardNotifications" (REG_DWORD) under the
// program's key of the current user's registry.

#include <string>

namespace Quillbay::UI {

inline constexpr wchar_t kShowNotificationsName[] = L"ShowClipboardNotifications";

// True when the value reads as a DWORD other than 0; missing, unreadable or 0 is off.
bool ReadShowNotifications(const std::wstring& appKeyPath);

// Creates the key when needed and writes 1 or 0; false when either step fails (the caller
// keeps the new setting for this run and logs).
bool SaveShowNotifications(const std::wstring& appKeyPath, bool show);

}  // namespace Quillbay::UI
