#pragma once
// The commit stage's destination on the disk: the primitives of system/ and commit_file.h.

#include <map>

#include "components/files/commit/commit_destination.h"
#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/system/held_folder.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {

class FileSystemDestination final : public CommitDestination {
 public:
  // `session` and `ready` (the transfer's FRDY, which names it in diagnostics) outlive this.
  FileSystemDestination(FileTransferSession::Impl& session, const FileTransferPacket& ready)
      : session(session), ready(ready) {}

  Result<Presence> Probe(const std::wstring& path, const char* label) override;
  Result<void> Install(FileTransferSession::Entry& entry, const std::wstring& path) override;
  Result<void> Merge(FileTransferSession::Entry& entry, const std::wstring& path) override;
  Result<void> Pin(const std::wstring& path, bool isFolder, bool forReplace) override;
  Result<void> MovePinned(const std::wstring& path, const std::string& description) override;
  ~FileSystemDestination() override { Unpin(); }
  FileSystemDestination(const FileSystemDestination&) = delete;
  FileSystemDestination& operator=(const FileSystemDestination&) = delete;

  // Makes the folder at `path`, which `handle` holds for the whole commit, a place where items
  // are looked up and moved by name (HeldFolder). Folders the commit makes or merges into
  // become such places themselves.
  void HoldFolder(const std::wstring& path, const UniqueHandle& handle);

  bool DeletePinnedOnRelease() override;
  void NoteBackup(const std::wstring& backupName, const std::string& originalPath) override;
  void Unpin() override;
  Clock::time_point Now() override { return Clock::now(); }

 private:
  // The held folder that holds `path`'s last component, or null.
  HeldFolder* HeldFolderOf(const std::wstring& path);

  FileTransferSession::Impl& session;
  const FileTransferPacket& ready;
  UniqueHandle pinned;  // The existing item whose clash is being resolved; closed by Unpin.
  UniqueHandle note;    // In the staging folder while a Replace is under way; gone in Unpin.
  std::map<std::wstring, HeldFolder> held;  // By path.
};

}  // namespace Quillbay::Components::Files
