// FileTransferSession::Scan: the user's selection becomes the manifest, every item opened once
// and held open for the whole transfer.
#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/handles/open_handle_capacity.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/protocol/relative_path.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/directory_listing.h"
#include "components/files/system/file_information.h"
#include "components/files/system/name_key.h"
#include "components/files/system/path_text.h"
#include "components/files/system/safe_directory.h"
#include "components/files/system/source_preparation.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

// What one Scan keeps across all its sources.
struct ScanRun {
  FileTransferSession::Impl& state;
  const bool isCut;
  const std::atomic<bool>& cancel;
  const Clock::time_point deadline;
  std::unordered_set<std::wstring> nameKeys;   // Of every relative path so far.
  std::unordered_set<std::string> identities;  // Of every object opened so far.
};

// UTF-8 for log lines and relative paths; empty for a name that is not valid text.
std::string PathUtf8(const std::filesystem::path& path) { return Utf16ToUtf8(PathToWide(path)); }

// The item opened, kind decided.
struct OpenedItem {
  UniqueHandle handle;
  std::uint8_t kind = EntryKind::kFile;
  std::string linkTarget;  // Links only, "/" between parts.
};

Result<OpenedItem> OpenItem(ScanRun& run, const std::wstring& path, const std::string& relativePath,
                            std::uint32_t attributes) {
  bool link = false;
  if ((attributes & FileAttribute::kReparsePoint) != 0) {
    // A cloud placeholder is a reparse point too, but stands for an ordinary file or folder.
    Result<UniqueHandle> inspected = OpenSourceForInspection(path, "inspect cloud source");
    if (inspected.error) return std::move(*inspected.error);
    Result<bool> placeholder = CloudFiles::QueryAttributes(*inspected.value);
    if (placeholder.error) return std::move(*placeholder.error);
    link = !*placeholder.value;
  }
  OpenedItem item;
  if (!link) {
    const bool directory = (attributes & FileAttribute::kDirectory) != 0;
    Result<UniqueHandle> opened =
        PrepareSourceForReading(path, run.isCut, directory, run.cancel, run.deadline);
    if (opened.error) return std::move(*opened.error);
    item.handle = std::move(*opened.value);
    item.kind = directory ? EntryKind::kDirectory : EntryKind::kFile;
    return item;
  }
  Result<ReparseTarget> target =
      ReadSymbolicLink(path, FileAccess::kReadAttributes | (run.isCut ? FileAccess::kDelete : 0));
  if (target.error) return std::move(*target.error);
  item.handle = std::move(target.value->link);
  item.kind = EntryKind::kLink;
  item.linkTarget = Utf16ToUtf8(target.value->target);
  std::replace(item.linkTarget.begin(), item.linkTarget.end(), '\\', '/');
  if (item.linkTarget.empty() || !ResolveLinkTarget(relativePath, item.linkTarget)) {
    return Error(ErrorCode::kInvalidName, "unsafe symbolic link target");
  }
  return item;
}

Result<void> ScanItem(ScanRun& run, const std::filesystem::path& path,
                      const std::string& relativePath, std::uint32_t depth) {
  FileTransferSession::Impl& state = run.state;
  state.source = PathUtf8(path);
  state.relativePath = relativePath;
  state.entry = static_cast<std::uint32_t>(state.entries.size() + 1);
  if (run.cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (Clock::now() >= run.deadline) return Error(ErrorCode::kTimedOut, "source scan timed out");
  Result<void> quota = CheckEntryQuota(state.entries.size(), depth);
  if (quota.error) return quota;

  // One key per name across the whole selection: the destination could not hold two items
  // whose names differ only in case or normalisation.
  const Error colliding(ErrorCode::kInvalidName, "unsafe or colliding source names");
  if (!IsValidRelativePath(relativePath)) return colliding;
  Result<std::wstring> key = NormalizedNameKey(relativePath);
  if (key.error || !run.nameKeys.insert(std::move(*key.value)).second) return colliding;

  const std::wstring widePath = PathToWide(path);
  Result<std::uint32_t> attributes = QueryPathAttributes(widePath, "source attributes");
  if (attributes.error) return std::move(*attributes.error);
  Result<OpenedItem> item = OpenItem(run, widePath, relativePath, *attributes.value);
  if (item.error) return std::move(*item.error);
  const std::uint8_t kind = item.value->kind;

  Result<FileInformation> information = QueryFileInformation(item.value->handle);
  if (information.error) return std::move(*information.error);
  // Deleting one name of a file with others would leave its content behind under them.
  if (run.isCut && kind == EntryKind::kFile && information.value->numberOfLinks != 1) {
    return Error(ErrorCode::kUnsupported, "Cut of hard-linked files unsupported");
  }
  Result<std::string> identity = FileIdentityKey(item.value->handle);
  if (identity.error) return std::move(*identity.error);
  if (!run.identities.insert(std::move(*identity.value)).second) {
    return Error(ErrorCode::kInvalidName, "duplicate source identity");
  }

  FileTransferSession::Entry entry;
  entry.packet.type = FileTransferType::kMetadata;
  entry.packet.entry = state.entry;
  entry.packet.kind = kind;
  entry.packet.text = relativePath;
  entry.packet.mode = EntryMode(kind, *attributes.value);
  if (kind == EntryKind::kFile) {
    Result<std::uint64_t> size = QueryFileSize(item.value->handle);
    if (size.error) return std::move(*size.error);
    entry.packet.size = *size.value;
  } else if (kind == EntryKind::kLink) {
    entry.packet.linkTarget = std::move(item.value->linkTarget);
    entry.packet.targetKind = LinkTargetKind(*attributes.value);
  }
  entry.handle = std::move(item.value->handle);
  entry.lastWriteTime = information.value->lastWriteTime;
  Result<void> counted = AddSourceBytes(state.totalBytes, entry.packet.size);
  if (counted.error) return counted;
  state.entries.push_back(std::move(entry));
  if (kind != EntryKind::kDirectory) return {};

  // Listed through the folder's own handle; links below are entries, never followed.
  Result<std::vector<std::filesystem::path>> children = ListDirectory(state.entries.back().handle);
  if (children.error) return std::move(*children.error);
  for (const std::filesystem::path& child : *children.value) {
    Result<void> scanned =
        ScanItem(run, path / child, relativePath + "/" + PathUtf8(child), depth + 1);
    if (scanned.error) return scanned;
  }
  return {};
}

}  // namespace

Result<void> FileTransferSession::Scan(const std::vector<std::filesystem::path>& sources,
                                       bool isCut, const std::atomic<bool>& cancel) {
  Impl& state = *impl;
  state.stage = Stage::kSourceScan;
  Result<void> selection = CheckSourceSelection(sources.size(), state.entries.size());
  if (selection.error) return selection;
  EnsureOpenHandleCapacity();

  ScanRun run{state, isCut, cancel, Clock::now() + kSourceScanTimeLimit, {}, {}};
  for (const std::filesystem::path& source : sources) {
    std::error_code failure;
    std::filesystem::path path = std::filesystem::absolute(source, failure);
    if (failure) return Error(ErrorCode::kInvalidName, "source path cannot be made absolute");
    path = path.lexically_normal();
    // "folder/" names the folder: its name is the last part that is not empty.
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    state.source = PathUtf8(path);

    Result<HandleList> parents = OpenSafeDirectory(path.parent_path());
    if (parents.error) return std::move(*parents.error);
    state.parentHandles.Append(std::move(*parents.value));
    Result<void> scanned = ScanItem(run, path, PathUtf8(path.filename()), 1);
    if (scanned.error) return scanned;
  }
  return {};
}

}  // namespace Quillbay::Components::Files
