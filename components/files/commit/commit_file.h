#pragma once
// Putting received items in their final place without ever overwriting: the receiver's commit
// primitives.

#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/system/held_folder.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {

// Moves the staged file of `staged` (open with delete access) to `destination`, made absolute,
// only when that name is free. A failure is logged with `description`, the file's and the
// destination's paths and the handle, and that text with the Windows error is left in
// `diagnostics` (when given; cleared on success); the error is the Windows error "commit file
// without overwrite" (a taken name gives 6, and the existing item is not touched). With
// `folder`, which holds `destination`'s folder, the move goes by name into the folder held.
Result<void> CommitFileWithoutOverwrite(UniqueHandle& staged, const std::wstring& destination,
                                        const std::string& description, std::string* diagnostics,
                                        HeldFolder* folder = nullptr);

// Puts `entry` of the receiving `session` at `destination`: a folder is created there and held
// open; a staged file or link is moved there by CommitFileWithoutOverwrite and is from then on
// the user's (the session no longer removes it). `packet` names the transfer in diagnostics.
// With `folder`, which holds `destination`'s folder, a file goes there by name.
Result<void> InstallEntry(FileTransferSession::Impl& session, FileTransferSession::Entry& entry,
                          const FileTransferPacket& packet, const std::wstring& destination,
                          HeldFolder* folder = nullptr);

}  // namespace Quillbay::Components::Files
