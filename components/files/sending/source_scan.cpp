// FileTransferSession::Scan: the user's selection becomes the manifest, every item opened once
// and held open for the whole transfer.
#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

#include "components/files/handles/open_handle_capacity.h"
#include "components/files/protocol/relative_path.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/sending/source_folder.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/directory_listing.h"
#include "components/files/system/file_information.h"
#include "components/files/system/name_key.h"
#include "components/files/system/path_text.h"
#include "components/files/system/safe_directory.h"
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

// Room for `count` more handles that the session holds until it ends (open_handle_capacity.h).
Result<void> HoldHandles(FileTransferSession::Impl& state, std::size_t count) {
  if (!ReserveHeldHandles(count)) {
    return Error(ErrorCode::kLimitExceeded,
                 "the selection holds more items than this computer can keep open at once");
  }
  state.heldHandles += count;
  return {};
}

// UTF-8 for log lines and relative paths; empty for a name that is not valid text.
std::string PathUtf8(const std::filesystem::path& path) { return Utf16ToUtf8(PathToWide(path)); }

Result<void> ScanItem(ScanRun& run, SourceFolder& folder, const std::filesystem::path& name,
                      const std::string& relativePath, std::uint32_t depth) {
  FileTransferSession::Impl& state = run.state;
  const std::filesystem::path path = folder.Path() / name;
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

  Result<void> room = HoldHandles(state, 1);
  if (room.error) return room;
  Result<SourceItem> opened = folder.OpenItem(name, run.isCut, run.cancel, run.deadline);
  if (opened.error) return std::move(*opened.error);
  SourceItem& item = *opened.value;
  const std::uint8_t kind = item.kind;
  const FileInformation& information = item.information;
  std::string linkTarget;
  if (kind == EntryKind::kLink) {
    linkTarget = Utf16ToUtf8(item.linkTarget);
    std::replace(linkTarget.begin(), linkTarget.end(), '\\', '/');
    if (linkTarget.empty() || !ResolveLinkTarget(relativePath, linkTarget)) {
      return Error(ErrorCode::kInvalidName, "unsafe symbolic link target");
    }
  }

  // Deleting one name of a file with others would leave its content behind under them.
  if (run.isCut && kind == EntryKind::kFile && information.numberOfLinks != 1) {
    return Error(ErrorCode::kUnsupported, "Cut of hard-linked files unsupported");
  }
  if (!run.identities.insert(FileIdentityKeyText(information.volume, information.fileIndex))
           .second) {
    return Error(ErrorCode::kInvalidName, "duplicate source identity");
  }

  FileTransferSession::Entry entry;
  entry.packet.type = FileTransferType::kMetadata;
  entry.packet.entry = state.entry;
  entry.packet.kind = kind;
  entry.packet.text = relativePath;
  entry.packet.mode = EntryMode(kind, item.attributes);
  if (kind == EntryKind::kFile) {
    entry.packet.size = information.size;
  } else if (kind == EntryKind::kLink) {
    entry.packet.linkTarget = std::move(linkTarget);
    entry.packet.targetKind = LinkTargetKind(item.attributes);
  }
  entry.handle = std::move(item.handle);
  entry.lastWriteTime = information.lastWriteTime;
  Result<void> counted = AddSourceBytes(state.totalBytes, entry.packet.size);
  if (counted.error) return counted;
  state.entries.push_back(std::move(entry));
  if (kind != EntryKind::kDirectory) return {};

  // A Cut's items of one folder share one more handle of it, to be deleted from.
  if (run.isCut) {
    Result<void> shared = HoldHandles(state, 1);
    if (shared.error) return shared;
  }
  // Listed through the folder's own handle, and each child opened in the folder so listed;
  // links below are entries, never followed. The folder keeps the handle's value, not a
  // reference to it: the entries move as they grow, the handle's value does not.
  const UniqueHandle& held = state.entries.back().handle;
  SourceFolder children(held.Get(), path, state.afterSourceAttributesForTesting);
  Result<std::vector<std::filesystem::path>> names = ListDirectory(held);
  if (names.error) return std::move(*names.error);
  for (const std::filesystem::path& child : *names.value) {
    Result<void> scanned =
        ScanItem(run, children, child, relativePath + "/" + PathUtf8(child), depth + 1);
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
    Result<void> room = HoldHandles(state, parents.value->Size());
    if (room.error) return room;
    const NativeHandle parent = (*parents.value)[parents.value->Size() - 1].Get();
    state.parentHandles.Append(std::move(*parents.value));
    SourceFolder folder(parent, path.parent_path(), state.afterSourceAttributesForTesting);
    Result<void> scanned = ScanItem(run, folder, path.filename(), PathUtf8(path.filename()), 1);
    if (scanned.error) return scanned;
  }
  return {};
}

}  // namespace Quillbay::Components::Files
