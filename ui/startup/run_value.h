#pragma once
// The rules of the Start at Login value: what may be written under the Windows Run key, how
// its text is formed and read, and when the first-run default applies. Results are Win32
// error codes (0 success) on both builds, since they reach the log and the error box as such.

#include <cstdint>
#include <string>

namespace Quillbay::UI {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;

// The value text is the path in double quotes and must stay below MAX_PATH (260) UTF-16 units,
// so the path itself may have at most 257.
inline constexpr std::size_t kMaxRunValueUnits = 259;

struct RunValueText {
  std::uint32_t error = kErrorSuccess;  // 87 for a path that may not be written, 206 too long.
  std::wstring text;                    // The quoted path; empty on error.
};

// Checks `executablePath` and quotes it. Refused with 87: an empty path; one holding a double
// quote, CR, LF or NUL (each would break the quoting or the command line Windows builds from
// it); anything but a drive path ("X:\...", at least 4 units) or a UNC path ("\\...").
RunValueText MakeRunValueText(const std::wstring& executablePath);

// A read error that only says the key or value is not there.
inline bool IsAbsentError(std::uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

// A Run value that exists but is empty does not start anything: it counts as off.
inline bool RunValueMeansEnabled(const std::wstring& value) {
  return !value.empty() && value.front() != L'\0';
}

enum class FirstRunAction {
  kKeep,    // The user's choice (or an earlier default) is recorded: change nothing.
  kEnable,  // Never configured: turn Start at Login on.
  kFail,    // The record cannot be read: return the read error, write nothing.
};

// The first-run default from the read of "StartupConfigured" (its error and, on success, its
// value).
FirstRunAction DecideFirstRun(std::uint32_t readError, std::uint32_t configured);

}  // namespace Quillbay::UI
