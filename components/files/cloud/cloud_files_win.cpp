// Win32: the Cloud Files API of cldapi.dll (bound at run time, see cloud_files_api_win.h),
// GetFileInformationByHandleEx for attributes and reparse tags, and an overlapped request
// with an event for the hydration, so that cancel and deadline are seen while it runs.
#include <windows.h>

#include <optional>
#include <vector>

#include "components/files/cloud/cloud_files.h"
#include "components/files/cloud/cloud_files_api_win.h"
#include "components/files/handles/file_system_error.h"
#include "components/files/handles/native_handle_win.h"

namespace Quillbay::Components::Files::CloudFiles {
namespace {

// HRESULT_FROM_WIN32(ERROR_IO_PENDING): the hydration goes on in the background.
constexpr std::uint32_t kRequestPending = 0x800703E5;
constexpr DWORD kPlaceholderInfoBytes = 4128;
constexpr DWORD kWaitSliceMs = 50;

// GetProcAddress gives FARPROC; a cast through void (*)() is the one GCC accepts for any
// function type without a warning.
template <typename Function>
void Bind(HMODULE module, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class ApiHolder {
 public:
  ApiHolder() {
    table.module = LoadLibraryExW(L"cldapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (table.module == nullptr) return;
    Bind(table.module, "CfGetPlaceholderStateFromAttributeTag",
         table.getPlaceholderStateFromAttributeTag);
    Bind(table.module, "CfHydratePlaceholder", table.hydratePlaceholder);
    Bind(table.module, "CfGetPlaceholderInfo", table.getPlaceholderInfo);
  }
  ~ApiHolder() {
    if (table.module != nullptr) FreeLibrary(table.module);
  }
  ApiHolder(const ApiHolder&) = delete;
  ApiHolder& operator=(const ApiHolder&) = delete;

  ApiTable table;
};

std::int32_t HresultFromWin32(DWORD error) {
  return static_cast<std::int32_t>(error > 0 ? (0x80070000u | (error & 0xFFFF)) : error);
}

// Waits for a pending hydration until it completes, the cancel flag is set or the deadline
// passes; the error when it did not complete.
std::optional<Error> WaitForHydration(HANDLE event, const std::atomic<bool>& cancel,
                                      std::chrono::steady_clock::time_point deadline) {
  while (!cancel.load()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error(ErrorCode::kTimedOut, "cloud download timed out");
    }
    const DWORD wait = WaitForSingleObject(event, kWaitSliceMs);
    if (wait == WAIT_OBJECT_0) return std::nullopt;
    if (wait == WAIT_FAILED) return MakeLastFileSystemError("cloud download wait");
  }
  return Error(ErrorCode::kCancelled, "cloud download cancelled");
}

}  // namespace

const ApiTable& Api() {
  static const ApiHolder holder;
  return holder.table;
}

bool IsPlaceholderTag(std::uint32_t attributes, std::uint32_t reparseTag) {
  const ApiTable& api = Api();
  if (!MayBePlaceholderTag(attributes, reparseTag) ||
      api.getPlaceholderStateFromAttributeTag == nullptr) {
    return false;
  }
  return IsPlaceholderState(api.getPlaceholderStateFromAttributeTag(attributes, reparseTag));
}

Result<bool> QueryAttributes(const UniqueHandle& handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(ToWin32Handle(handle), FileAttributeTagInfo, &info,
                                    sizeof info)) {
    return MakeLastFileSystemError("cloud file attributes");
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return IsPlaceholderTag(info.FileAttributes, info.ReparseTag);
  }
  const ApiTable& api = Api();
  if (api.getPlaceholderInfo == nullptr) return false;
  std::vector<std::uint8_t> buffer(kPlaceholderInfoBytes);
  return PlaceholderInfoResult(api.getPlaceholderInfo(
      ToWin32Handle(handle), kPlaceholderInfoBasic, buffer.data(), kPlaceholderInfoBytes, nullptr));
}

Result<void> Hydrate(const UniqueHandle& handle, const std::atomic<bool>& cancel,
                     std::chrono::steady_clock::time_point deadline) {
  const ApiTable& api = Api();
  Result<void> start = CheckHydrationStart(cancel, deadline, api.hydratePlaceholder != nullptr);
  if (start.error) return start;

  const HANDLE file = ToWin32Handle(handle);
  const HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (rawEvent == nullptr) return MakeLastFileSystemError("cloud hydration event");
  const UniqueHandle event = AdoptWin32Handle(rawEvent);

  OVERLAPPED overlapped{};
  overlapped.hEvent = rawEvent;
  LARGE_INTEGER offset{};
  LARGE_INTEGER wholeFile{};
  wholeFile.QuadPart = -1;
  const HRESULT result =
      api.hydratePlaceholder(file, offset, wholeFile, kHydrateFlagNone, &overlapped);
  if (static_cast<std::uint32_t>(result) == kRequestPending) {
    std::optional<Error> pending = WaitForHydration(rawEvent, cancel, deadline);
    DWORD bytes = 0;
    if (pending) {
      // The request writes into `overlapped`, so it must be over before this frame goes.
      CancelIoEx(file, &overlapped);
      GetOverlappedResult(file, &overlapped, &bytes, TRUE);
      return std::move(*pending);
    }
    if (!GetOverlappedResult(file, &overlapped, &bytes, FALSE)) {
      return HydrationError(HresultFromWin32(GetLastError()));
    }
  } else if (result < 0) {
    return HydrationError(result);
  }

  if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (std::chrono::steady_clock::now() >= deadline) {
    return Error(ErrorCode::kTimedOut, "cloud download timed out");
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
    return MakeLastFileSystemError("verify hydrated file attributes");
  }
  const bool placeholder = IsPlaceholderTag(info.FileAttributes, info.ReparseTag);
  const std::uint32_t state =
      placeholder ? api.getPlaceholderStateFromAttributeTag(info.FileAttributes, info.ReparseTag)
                  : 0;
  return CheckHydratedFile(info.FileAttributes, placeholder, state);
}

}  // namespace Quillbay::Components::Files::CloudFiles
