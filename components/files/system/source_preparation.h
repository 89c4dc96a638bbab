#pragma once
// Opening a source file or folder for reading: a cloud placeholder is first made local, and
// the object opened for reading must be the one that was inspected.

#include <atomic>
#include <chrono>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// What the inspection of a source found out: the identity key of the object at its path.
struct SourceInspection {
  std::string identityKey;
};

// InspectSource, then OpenInspectedSource.
Result<UniqueHandle> PrepareSourceForReading(const std::wstring& path, bool forCut,
                                             bool isDirectory, const std::atomic<bool>& cancel,
                                             std::chrono::steady_clock::time_point deadline);

// Opens the object at `path` without following a link and without keeping anyone from it
// (failure: the Windows error "inspect source before reading"), and takes its identity key.
// For a file, an active cloud placeholder is hydrated with `cancel` and `deadline` (logged
// when it begins, fails and completes); a file that is no placeholder but whose content is
// offline fails with 1. The inspection handle is closed again; a set `cancel` then gives
// 12 "transfer cancelled".
Result<SourceInspection> InspectSource(const std::wstring& path, bool isDirectory,
                                       const std::atomic<bool>& cancel,
                                       std::chrono::steady_clock::time_point deadline);

// OpenProtectedFile of `path` for reading, and for deleting when `forCut`, expecting a folder
// exactly when `isDirectory`. An object other than the inspected one fails with
// 8 "source replaced during cloud preparation".
Result<UniqueHandle> OpenInspectedSource(const std::wstring& path, bool forCut, bool isDirectory,
                                         const SourceInspection& inspection);

// The platform step of InspectSource: the object itself, opened for attributes only, every
// kind of sharing allowed, for overlapped I/O in the windows build (the hydration needs it).
// Fails with `label` and the Windows error.
Result<UniqueHandle> OpenSourceForInspection(const std::wstring& path,
                                             const char* label = "inspect source before reading");

}  // namespace Quillbay::Components::Files
