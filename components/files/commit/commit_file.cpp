/*
 * Carries out the move of a single entry to its final name. InstallEntry creates and opens folders
 * itself and hands files and links to CommitFileWithoutOverwrite, which renames through the staged
 * file's open handle and turns a Windows error number into logged text and a returned error. An
 * entry keeps its staged mark until the rename has succeeded.
 */
#include "components/files/commit/commit_file.h"

#include "components/files/handles/file_access.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/file_rename.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {

Result<void> CommitFileWithoutOverwrite(UniqueHandle& staged, const std::wstring& destination,
                                        const std::string& description, std::string* diagnostics,
                                        HeldFolder* folder) {
  constexpr const char* kLabel = "commit file without overwrite";
  const std::wstring absolute = AbsolutePath(destination);
  // ERROR_INVALID_NAME: a place that cannot be named is no place to put anything.
  const std::uint32_t error = absolute.empty() ? 123
                              : folder != nullptr
                                  ? folder->RenameNoReplace(staged, LeafName(destination))
                                  : RenameNoReplace(staged, absolute);
  if (error == 0) {
    if (diagnostics != nullptr) diagnostics->clear();
    return {};
  }
  // Built only on failure. The source path is asked of the handle, so it names the file as the
  // system sees it at that moment.
  const std::string text = description + " source=\"" + FinalPathText(staged) +
                           "\" destination=\"" + Utf16ToUtf8(absolute) +
                           "\" handle=" + std::to_string(staged.Get()) + " replaceIfExists=0";
  const std::string winError = " winError=" + std::to_string(error);
  LogFileTransfer("rename failed " + text + winError, Network::kLogError);
  if (diagnostics != nullptr) *diagnostics = text + winError;
  return MakeWin32Error(kLabel, error);
}

Result<void> InstallEntry(FileTransferSession::Impl& session, FileTransferSession::Entry& entry,
                          const FileTransferPacket& packet, const std::wstring& destination,
                          HeldFolder* folder) {
  session.stage = FileTransferSession::Stage::kInstall;
  // A folder has no staged item to move: it is made new at its final place, and the entry then
  // keeps the handle.
  if (entry.packet.kind == EntryKind::kDirectory) {
    Result<void> created = CreateNewDirectory(destination, "commit directory");
    if (created.error) return created;
    Result<UniqueHandle> opened = OpenProtectedFile(destination, FileAccess::kReadAttributes, true);
    if (opened.error) return std::move(*opened.error);
    entry.handle = std::move(*opened.value);
    return {};
  }
  const std::string description = "transfer=" + FileTransferIdToHex(packet.transferId) +
                                  " entry=" + std::to_string(entry.packet.entry) +
                                  " operation=install";
  // The session's rename record takes the failure text. During a Replace, the commit run later
  // adds to it how putting the original back went.
  Result<void> committed =
      CommitFileWithoutOverwrite(entry.handle, destination, description, &session.rename, folder);
  // Leaves before the staged mark is cleared, so the file remains the session's to remove.
  if (committed.error) return committed;
  // In place under its final name: from here on it is the user's, not the session's to remove.
  entry.staged = 0;
  return {};
}

}  // namespace Quillbay::Components::Files
