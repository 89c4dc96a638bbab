#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {
namespace {

// The Windows error numbers by name; the mapping must not depend on <windows.h> so that both
// peers' builds agree on it.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorHandleDiskFull = 39;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorPrivilegeNotHeld = 1314;

}  // namespace

std::uint16_t MapWin32Error(std::uint32_t win32Error) {
  switch (win32Error) {
    case kErrorAccessDenied:
    case kErrorSharingViolation:
    case kErrorPrivilegeNotHeld:
      return ErrorCode::kAccessDenied;
    case kErrorFileNotFound:
    case kErrorPathNotFound:
      return ErrorCode::kNotFound;
    case kErrorFileExists:
    case kErrorAlreadyExists:
      return ErrorCode::kAlreadyExists;
    case kErrorDiskFull:
    case kErrorHandleDiskFull:
      return ErrorCode::kInsufficientSpace;
    default:
      return ErrorCode::kFailed;
  }
}

Error MakeWin32Error(const char* label, std::uint32_t win32Error) {
  std::string message = label == nullptr ? std::string() : std::string(label);
  message += " error=";
  message += std::to_string(win32Error);
  Error error(MapWin32Error(win32Error), std::move(message));
  error.systemError = win32Error;
  return error;
}

Result<void> CheckCancelled(const std::atomic<bool>& cancel) {
  if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  return {};
}

}  // namespace Quillbay::Components::Files
