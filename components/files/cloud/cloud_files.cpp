#include "components/files/cloud/cloud_files.h"

#include <string>

#include "components/files/handles/file_attributes.h"

namespace Quillbay::Components::Files::CloudFiles {
namespace {

constexpr std::uint32_t kNameSurrogateBit = 0x20000000;
constexpr std::uint32_t kPlaceholderStateInvalid = 0xFFFFFFFF;
constexpr std::uint32_t kPlaceholderStatePlaceholder = 0x1;
// CF_PLACEHOLDER_STATE_PARTIAL and CF_PLACEHOLDER_STATE_PARTIALLY_ON_DISK.
constexpr std::uint32_t kPlaceholderStateIncomplete = 0x30;
constexpr std::uint32_t kWin32Facility = 7;

// HRESULTs for "this is no cloud file": ERROR_NOT_A_CLOUD_FILE, ERROR_NOT_SUPPORTED and
// ERROR_INVALID_FUNCTION as HRESULTs, and E_NOTIMPL.
constexpr std::uint32_t kNotACloudFile = 0x80070178;
constexpr std::uint32_t kNotSupported = 0x80070032;
constexpr std::uint32_t kInvalidFunction = 0x80070001;
constexpr std::uint32_t kNotImplemented = 0x80004001;

// The Windows errors of the shared mapping, and those the Cloud Files API adds.
std::uint16_t HydrationCode(std::uint32_t win32Error) {
  switch (win32Error) {
    case 395:  // ERROR_CLOUD_FILE_ACCESS_DENIED
    case 392:  // ERROR_CLOUD_FILE_PINNED
    case 386:  // ERROR_CLOUD_FILE_AUTHENTICATION_FAILED: the user must sign in to the provider.
      return ErrorCode::kAccessDenied;
    case 995:  // ERROR_OPERATION_ABORTED
    case 393:  // ERROR_CLOUD_FILE_REQUEST_ABORTED
    case 398:  // ERROR_CLOUD_FILE_REQUEST_CANCELED
      return ErrorCode::kCancelled;
    case 426:   // ERROR_CLOUD_FILE_REQUEST_TIMEOUT
    case 1460:  // ERROR_TIMEOUT
      return ErrorCode::kTimedOut;
    default:
      return MapWin32Error(win32Error);
  }
}

}  // namespace

Error HydrationError(std::int32_t hresult) {
  const auto value = static_cast<std::uint32_t>(hresult);
  const std::uint32_t win32Error =
      ((value >> 16) & 0x1FFF) == kWin32Facility ? (value & 0xFFFF) : value;
  return Error(HydrationCode(win32Error),
               "cloud hydration failed hresult=" + std::to_string(value) +
                   " error=" + std::to_string(win32Error));
}

bool MayBePlaceholderTag(std::uint32_t attributes, std::uint32_t reparseTag) {
  return (attributes & FileAttribute::kReparsePoint) != 0 && (reparseTag & kNameSurrogateBit) == 0;
}

bool IsPlaceholderState(std::uint32_t state) {
  return state != kPlaceholderStateInvalid && (state & kPlaceholderStatePlaceholder) != 0;
}

Result<bool> PlaceholderInfoResult(std::int32_t hresult) {
  if (hresult >= 0) return true;
  const auto value = static_cast<std::uint32_t>(hresult);
  if (value == kNotACloudFile || value == kNotSupported || value == kInvalidFunction ||
      value == kNotImplemented) {
    return false;
  }
  return Error(MapWin32Error(value & 0xFFFF),
               "cloud placeholder metadata query failed hresult=" + std::to_string(value));
}

Result<void> CheckHydrationStart(const std::atomic<bool>& cancel,
                                 std::chrono::steady_clock::time_point deadline,
                                 bool apiAvailable) {
  if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (std::chrono::steady_clock::now() >= deadline) {
    return Error(ErrorCode::kTimedOut, "cloud preparation timed out");
  }
  if (!apiAvailable) return Error(ErrorCode::kUnsupported, "Windows Cloud Files API unavailable");
  return {};
}

Result<void> CheckHydratedFile(std::uint32_t attributes, bool isPlaceholder,
                               std::uint32_t placeholderState) {
  if ((attributes & FileAttribute::kNeedsRecall) != 0) {
    return Error(ErrorCode::kFailed,
                 "cloud content still requires recall after hydration; check the sync provider");
  }
  if (isPlaceholder && (placeholderState & kPlaceholderStateIncomplete) != 0) {
    return Error(ErrorCode::kFailed,
                 "cloud content is still unavailable after hydration; check the sync provider");
  }
  return {};
}

}  // namespace Quillbay::Components::Files::CloudFiles
