#include "components/files/commit/file_system_destination.h"

#include "components/files/commit/commit_file.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {

Result<CommitDestination::Presence> FileSystemDestination::Probe(const std::wstring& path,
                                                                 const char* label) {
  HeldFolder* folder = HeldFolderOf(path);
  Result<std::uint32_t> attributes = folder != nullptr
                                         ? folder->QueryAttributes(LeafName(path), label)
                                         : QueryPathAttributes(path, label);
  if (attributes.error) {
    // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND, the only numbers mapped to this code.
    if (attributes.error->code == ErrorCode::kNotFound) return Presence::kAbsent;
    return std::move(*attributes.error);
  }
  return (*attributes.value & FileAttribute::kDirectory) != 0 ? Presence::kFolder
                                                              : Presence::kOther;
}

Result<void> FileSystemDestination::Install(FileTransferSession::Entry& entry,
                                            const std::wstring& path) {
  Result<void> installed = InstallEntry(session, entry, ready, path, HeldFolderOf(path));
  if (!installed.error && entry.packet.kind == EntryKind::kDirectory)
    HoldFolder(path, entry.handle);
  return installed;
}

Result<void> FileSystemDestination::Merge(FileTransferSession::Entry& entry,
                                          const std::wstring& path) {
  Result<UniqueHandle> folder = OpenProtectedFile(path, FileAccess::kReadAttributes, true);
  if (folder.error) return std::move(*folder.error);
  entry.handle = std::move(*folder.value);
  HoldFolder(path, entry.handle);
  return {};
}

void FileSystemDestination::HoldFolder(const std::wstring& path, const UniqueHandle& handle) {
  held.erase(path);
  held.emplace(std::piecewise_construct, std::forward_as_tuple(path),
               std::forward_as_tuple(handle, path));
}

HeldFolder* FileSystemDestination::HeldFolderOf(const std::wstring& path) {
  const auto found = held.find(FolderPart(path));
  return found == held.end() ? nullptr : &found->second;
}

Result<void> FileSystemDestination::Pin(const std::wstring& path, bool isFolder, bool forReplace) {
  const std::uint32_t access =
      FileAccess::kReadAttributes | (forReplace ? FileAccess::kDelete : std::uint32_t{0});
  Result<UniqueHandle> item = OpenProtectedFile(path, access, isFolder);
  if (item.error) return std::move(*item.error);
  pinned = std::move(*item.value);
  return {};
}

Result<void> FileSystemDestination::MovePinned(const std::wstring& path,
                                               const std::string& description) {
  return CommitFileWithoutOverwrite(pinned, path, description, &session.rename);
}

bool FileSystemDestination::DeletePinnedOnRelease() { return MarkDeleteOnClose(pinned); }

void FileSystemDestination::NoteBackup(const std::wstring& backupName,
                                       const std::string& originalPath) {
  Result<UniqueHandle> created =
      CreateNewFile(JoinPath(session.staging, backupName), "create backup note");
  if (created.error) return;
  note = std::move(*created.value);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(originalPath.data());
  // Not flushed: a note lost with the power leaves the backup where it is, as before.
  if (WriteFileAll(note, std::span(bytes, originalPath.size()), "write backup note").error) {
    Unpin();
  }
}

void FileSystemDestination::Unpin() {
  pinned.Close();
  // The backup is gone, back, or named in the error: its note has served.
  if (note.IsOpen()) MarkDeleteOnClose(note);
  note.Close();
}

}  // namespace Quillbay::Components::Files
