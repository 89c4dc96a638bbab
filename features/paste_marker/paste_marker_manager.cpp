#include "features/paste_marker/paste_marker_manager.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/name_upper_case.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"
#include "components/files/system/safe_directory.h"
#include "components/stores/wide_path.h"
#include "features/paste_marker/fixed_marker_users.h"
#include "features/paste_marker/marker_files.h"
#include "features/paste_marker/pasted_copy_journal.h"

namespace Quillbay::Components::Files {
namespace {

// FAT keeps last-write times to 2 s and exFAT to 10 ms, so a copy pasted onto a removable
// drive may carry a time up to 2 s before its source's. A copy older than that was made from
// an earlier write of the marker.
constexpr std::uint64_t kLastWriteTolerance = 2 * 10'000'000;  // FILETIME units of 100 ns.
constexpr std::uint32_t kErrorFileNotFound = 2;                // ERROR_FILE_NOT_FOUND

Result<std::shared_ptr<PasteMarkerManager::Paste>> NotAPaste() {
  return std::shared_ptr<PasteMarkerManager::Paste>();
}

// How Windows compares two paths that name one file: "." and ".." resolved, case ignored.
std::wstring ComparisonKey(const std::filesystem::path& path) {
  return UpperCaseName(WideFromPath(path.lexically_normal()));
}

// Deletes the file or empty folder at `path`; a folder that still holds something stays.
void DeleteObject(const std::wstring& path) {
  Result<UniqueHandle> object = OpenSharedObject(path, true, "delete marker");
  if (object.value) MarkDeleteOnClose(*object.value);
}

}  // namespace

bool CopyPathLeadsNowhere(const Error& failedOpen) {
  return failedOpen.systemError == kErrorFileNotFound;
}

PasteMarkerManager::PasteMarkerManager(Options options)
    : folderOverride(std::move(options.folderOverride)),
      temporaryDirectory(options.temporaryDirectory ? std::move(options.temporaryDirectory)
                                                    : SystemTemporaryDirectory) {}

PasteMarkerManager::~PasteMarkerManager() {
  if (joinedMarkerPath.empty()) return;
  FixedMarkerUsers& users = FixedMarkerUsers::Process();
  const std::lock_guard lock(users.Mutex());
  bool folderCreatedByUser = false;
  if (!users.Leave(joinedMarkerPath, folderCreatedByUser)) return;
  DeleteObject(joinedMarkerPath);
  // Copies that could not be deleted stay written down for the next process.
  if (PastedCopyJournal(folder).Entries().empty()) PastedCopyJournal(folder).Clear();
  if (folderCreatedByUser && !folder.empty()) DeleteObject(folder);
}

Result<void> PasteMarkerManager::PrepareFolder() {
  if (!folderOverride.empty()) {
    folder = folderOverride;
    return {};
  }
  const std::optional<std::wstring> temporary = temporaryDirectory();
  if (!temporary) return Error(ErrorCode::kFailed, "temporary directory unavailable");
  folder = JoinPath(*temporary, std::wstring(kPasteMarkerFolderName));
  // With the temporary folder and every folder above it held open, nothing can move a link
  // into their place before the marker's folder is made.
  Result<HandleList> parents = OpenSafeDirectory(PathFromWide(*temporary));
  if (parents.error) return std::move(*parents.error);
  Result<void> created = CreateNewDirectory(folder, "create marker cache");
  if (!created.error) {
    folderCreated = true;
  } else if (created.error->code != ErrorCode::kAlreadyExists) {
    return std::move(*created.error);
  }
  return {};
}

Result<void> PasteMarkerManager::WriteMarker() {
  Result<UniqueHandle> file = CreateHiddenFile(markerPath, "create marker");
  if (file.error) return std::move(*file.error);
  const auto* content = reinterpret_cast<const std::uint8_t*>(kPasteMarkerContent.data());
  Result<void> written =
      WriteFileAll(*file.value, std::span(content, kPasteMarkerContent.size()), "write marker");
  if (written.error) return written;
  Result<void> flushed = FlushFile(*file.value, "write marker");
  if (flushed.error) return flushed;
  file.value->Close();

  // A file's times are settled only when the handle that wrote it closes; a copy keeps the
  // last-write time read now.
  Result<UniqueHandle> marker = OpenSharedObject(markerPath, false, "write marker");
  if (marker.error) return std::move(*marker.error);
  Result<FileInformation> facts = QueryFileInformation(*marker.value);
  if (facts.error) return std::move(*facts.error);
  markerWriteTime = facts.value->lastWriteTime;
  return {};
}

Result<void> PasteMarkerManager::PrepareFixedMarker() {
  FixedMarkerUsers& users = FixedMarkerUsers::Process();
  const std::lock_guard lock(users.Mutex());
  Result<void> ready = PrepareFolder();
  if (ready.error) return ready;
  Result<UniqueHandle> folderHandle =
      OpenProtectedFile(folder, FileAccess::kReadAttributes, /*expectDirectory=*/true);
  if (folderHandle.error) return std::move(*folderHandle.error);

  markerPath = JoinPath(folder, std::wstring(kPasteMarkerName));
  markerWriteTime.reset();
  Result<void> written = WriteMarker();
  if (written.error) {
    markerPath.clear();
    return written;
  }
  if (joinedMarkerPath.empty()) {
    // The first user of the marker: no paste of this process is under way, so what the
    // journal names was left by an earlier one.
    if (users.Join(markerPath, folderCreated)) SweepLeftovers();
    joinedMarkerPath = markerPath;
  }
  LogFileTransfer("fixed hidden paste marker prepared path=\"" + Utf16ToUtf8(markerPath) + "\"");
  return {};
}

Result<PendingRemoteOffer> PasteMarkerManager::StageOffer(const FileTransferPacket& offer) {
  Result<void> prepared = PrepareFixedMarker();
  if (prepared.error) return std::move(*prepared.error);
  return PendingRemoteOffer{offer, markerPath};
}

bool PasteMarkerManager::IsMarkerName(const std::filesystem::path& path) {
  return UpperCaseName(WideFromPath(path.filename())) ==
         UpperCaseName(std::wstring(kPasteMarkerName));
}

bool PasteMarkerManager::IsFixedMarker(const std::filesystem::path& path) const {
  return !markerPath.empty() && ComparisonKey(path) == ComparisonKey(PathFromWide(markerPath));
}

Result<std::shared_ptr<PasteMarkerManager::Paste>> PasteMarkerManager::Examine(
    const std::filesystem::path& path, std::optional<std::uint64_t>& lastWriteTime) {
  if (IsFixedMarker(path) || !IsMarkerName(path)) return NotAPaste();
  auto paste = std::make_shared<Paste>();
  paste->path = WideFromPath(path);
  paste->destination = WideFromPath(path.parent_path());

  Result<HandleList> folders = OpenSafeDirectory(path.parent_path());
  if (folders.error) return std::move(*folders.error);
  paste->folderHandles = std::move(*folders.value);
  Result<UniqueHandle> copy = OpenSharedObject(paste->path, false, "open paste marker");
  if (copy.error) return std::move(*copy.error);
  Result<FileInformation> facts = QueryFileInformation(*copy.value);
  if (facts.error) return std::move(*facts.error);
  Result<bool> placeholder = CloudFiles::QueryAttributes(*copy.value);
  if (placeholder.error) return std::move(*placeholder.error);

  const std::uint32_t attributes = facts.value->attributes;
  const bool link = (attributes & FileAttribute::kReparsePoint) != 0 && !*placeholder.value;
  if (!HasHiddenAttribute(*copy.value, *facts.value) || link ||
      (attributes & FileAttribute::kDirectory) != 0 || facts.value->numberOfLinks != 1 ||
      !IsDiskObject(*copy.value)) {
    return NotAPaste();
  }
  lastWriteTime = facts.value->lastWriteTime;

  Result<std::string> folderKey =
      FileIdentityKey(paste->folderHandles[paste->folderHandles.Size() - 1]);
  if (folderKey.error) return std::move(*folderKey.error);
  Result<std::string> copyKey = FileIdentityKey(*copy.value);
  if (copyKey.error) return std::move(*copyKey.error);
  paste->identity = *folderKey.value + ":" + *copyKey.value;
  return paste;
}

Result<std::shared_ptr<PasteMarkerManager::Paste>> PasteMarkerManager::Recognise(
    const std::filesystem::path& path) {
  std::optional<std::uint64_t> lastWriteTime;
  Result<std::shared_ptr<Paste>> examined = Examine(path, lastWriteTime);
  if (examined.error || !*examined.value) return examined;
  // A copy keeps its source's last-write time: one older than this manager's last write of the
  // marker was pasted for an earlier offer (and left behind), not for the one held now.
  if (!markerWriteTime || *lastWriteTime + kLastWriteTolerance < *markerWriteTime) {
    return NotAPaste();
  }
  FixedMarkerUsers& users = FixedMarkerUsers::Process();
  const std::lock_guard lock(users.Mutex());
  if (!folder.empty()) PastedCopyJournal(folder).Add((*examined.value)->path);
  return examined;
}

Result<std::shared_ptr<PasteMarkerManager::Paste>> PasteMarkerManager::RecogniseLeftover(
    const std::filesystem::path& path) {
  std::optional<std::uint64_t> lastWriteTime;
  Result<std::shared_ptr<Paste>> examined = Examine(path, lastWriteTime);
  if (examined.error || !*examined.value) return examined;
  // The content is read only here: a file of the user's that happens to bear the name and the
  // hidden attribute is never taken for a copy.
  Result<UniqueHandle> copy = OpenProtectedFile((*examined.value)->path, FileAccess::kRead,
                                                /*expectDirectory=*/false);
  if (copy.error) return std::move(*copy.error);
  std::array<std::uint8_t, kPasteMarkerContent.size() + 1> content{};
  std::size_t length = 0;
  while (length < content.size()) {
    Result<std::size_t> read =
        ReadFileSome(*copy.value, std::span(content).subspan(length), "read paste marker");
    if (read.error) return std::move(*read.error);
    if (*read.value == 0) break;
    length += *read.value;
  }
  if (std::string_view(reinterpret_cast<const char*>(content.data()), length) !=
      kPasteMarkerContent) {
    return NotAPaste();
  }
  return examined;
}

PasteMarkerManager::CopyCleanup PasteMarkerManager::DeleteCopy(Paste& paste) {
  const CopyCleanup cleanup = RemoveCopy(paste);
  if (cleanup != CopyCleanup::kKept) {
    FixedMarkerUsers& users = FixedMarkerUsers::Process();
    const std::lock_guard lock(users.Mutex());
    if (!folder.empty()) PastedCopyJournal(folder).Remove(paste.path);
  }
  return cleanup;
}

PasteMarkerManager::CopyCleanup PasteMarkerManager::RemoveCopy(Paste& paste) {
  Result<UniqueHandle> copy = OpenSharedObject(paste.path, true, "delete paste marker");
  if (copy.error) {
    paste.folderHandles.Clear();
    if (CopyPathLeadsNowhere(*copy.error)) return CopyCleanup::kGone;
    LogFileTransfer("paste marker cleanup skipped error=" +
                    std::to_string(copy.error->systemError));
    return CopyCleanup::kKept;
  }
  Result<std::string> copyKey = FileIdentityKey(*copy.value);
  Result<std::string> folderKey =
      paste.folderHandles.Empty()
          ? Result<std::string>(Error(ErrorCode::kInvalidName, "missing paste parent"))
          : FileIdentityKey(paste.folderHandles[paste.folderHandles.Size() - 1]);
  // The folder held since recognition must still be the one the path leads to: on the host
  // build a held folder can be renamed away and another put in its place.
  Result<UniqueHandle> currentFolder =
      OpenSharedObject(paste.destination, false, "open paste destination");
  Result<std::string> currentFolderKey = currentFolder.value
                                             ? FileIdentityKey(*currentFolder.value)
                                             : Result<std::string>(std::move(*currentFolder.error));
  const bool same = copyKey.value && folderKey.value && currentFolderKey.value &&
                    *currentFolderKey.value == *folderKey.value &&
                    *folderKey.value + ":" + *copyKey.value == paste.identity;
  // Another file or folder in the copy's place in the same folder: the copy was replaced or
  // moved away, and a later copy may be given its id.
  const bool replaced = copyKey.value && folderKey.value && currentFolderKey.value &&
                        *currentFolderKey.value == *folderKey.value && !same;
  const bool deleted = same && MarkDeleteOnClose(*copy.value);
  paste.folderHandles.Clear();
  copy.value->Close();
  if (deleted) return CopyCleanup::kDeleted;
  return replaced ? CopyCleanup::kGone : CopyCleanup::kKept;
}

void PasteMarkerManager::SweepLeftovers() {
  const PastedCopyJournal journal(folder);
  for (const std::wstring& copy : journal.Entries()) {
    Result<std::shared_ptr<Paste>> leftover = RecogniseLeftover(PathFromWide(copy));
    if (leftover.value && *leftover.value &&
        RemoveCopy(**leftover.value) == CopyCleanup::kDeleted) {
      LogFileTransfer("paste marker left by an earlier run removed path=\"" + Utf16ToUtf8(copy) +
                      "\"");
    }
  }
  journal.Clear();
}

}  // namespace Quillbay::Components::Files
