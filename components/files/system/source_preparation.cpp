#include "components/files/system/source_preparation.h"

#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/file_information.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {
namespace {

Result<void> HydratePlaceholder(const UniqueHandle& source, const std::wstring& path,
                                const std::atomic<bool>& cancel,
                                std::chrono::steady_clock::time_point deadline) {
  const std::string quoted = "\"" + Utf16ToUtf8(path) + "\"";
  LogFileTransfer("cloud hydration begin source=" + quoted, Network::kLogInfo);
  Result<void> hydrated = CloudFiles::Hydrate(source, cancel, deadline);
  if (hydrated.error) {
    LogFileTransfer(
        "cloud hydration failed source=" + quoted + " reason=" + hydrated.error->message,
        Network::kLogError);
    return hydrated;
  }
  LogFileTransfer("cloud hydration completed source=" + quoted, Network::kLogInfo);
  return {};
}

}  // namespace

Result<UniqueHandle> PrepareSourceForReading(const std::wstring& path, bool forCut,
                                             bool isDirectory, const std::atomic<bool>& cancel,
                                             std::chrono::steady_clock::time_point deadline) {
  Result<SourceInspection> inspection = InspectSource(path, isDirectory, cancel, deadline);
  if (inspection.error) return std::move(*inspection.error);
  return OpenInspectedSource(path, forCut, isDirectory, *inspection.value);
}

Result<SourceInspection> InspectSource(const std::wstring& path, bool isDirectory,
                                       const std::atomic<bool>& cancel,
                                       std::chrono::steady_clock::time_point deadline) {
  Result<UniqueHandle> source = OpenSourceForInspection(path);
  if (source.error) return std::move(*source.error);
  Result<std::string> identity = FileIdentityKey(*source.value);
  if (identity.error) return std::move(*identity.error);
  Result<bool> placeholder = CloudFiles::QueryAttributes(*source.value);
  if (placeholder.error) return std::move(*placeholder.error);
  Result<FileInformation> information = QueryFileInformation(*source.value);
  if (information.error) return std::move(*information.error);

  if (!isDirectory) {
    if (*placeholder.value) {
      Result<void> hydrated = HydratePlaceholder(*source.value, path, cancel, deadline);
      if (hydrated.error) return std::move(*hydrated.error);
    } else if ((information.value->attributes & FileAttribute::kNeedsRecall) != 0) {
      return Error(ErrorCode::kUnsupported,
                   "offline source has no active standard CFAPI placeholder; start the sync "
                   "provider or download it locally");
    }
  }
  source.value->Close();
  if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  return SourceInspection{std::move(*identity.value)};
}

Result<UniqueHandle> OpenInspectedSource(const std::wstring& path, bool forCut, bool isDirectory,
                                         const SourceInspection& inspection) {
  const std::uint32_t access = FileAccess::kRead | (forCut ? FileAccess::kDelete : 0);
  Result<UniqueHandle> source = OpenProtectedFile(path, access, isDirectory);
  if (source.error) return source;
  Result<std::string> identity = FileIdentityKey(*source.value);
  if (identity.error) return std::move(*identity.error);
  if (*identity.value != inspection.identityKey) {
    return Error(ErrorCode::kSourceChanged, "source replaced during cloud preparation");
  }
  return source;
}

}  // namespace Quillbay::Components::Files
