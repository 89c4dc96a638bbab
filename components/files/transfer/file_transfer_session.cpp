#include "components/files/transfer/file_transfer_session.h"

#include "components/files/handles/open_handle_capacity.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {

FileTransferSession::FileTransferSession() : impl(std::make_unique<Impl>()) {}

FileTransferSession::~FileTransferSession() {
  Impl& state = *impl;
  // Items first, so that the staging folder is empty when it is marked: Windows refuses to
  // mark a folder that still holds something.
  for (Entry& entry : state.entries) {
    if (entry.staged != 0 && entry.handle.IsOpen()) {
      MarkDeleteOnClose(entry.handle);
      entry.handle.Close();
    }
  }
  if (state.stagingDirectory.IsOpen()) MarkDeleteOnClose(state.stagingDirectory);
  state.stagingDirectory.Close();
  state.skipped.clear();
  state.parentHandles.Clear();
  state.entries.clear();
  ReleaseHeldHandles(state.heldHandles);
}

std::string FileTransferSession::Describe() const {
  const Impl& state = *impl;
  // Values stand between double quotes as they are: the line is for people reading logs.
  std::string line = "phase=" + state.stage;
  line += " entry=" + std::to_string(state.entry);
  line += " relativePath=\"" + state.relativePath + "\"";
  line += " source=\"" + state.source + "\"";
  line += " destination=\"" + Utf16ToUtf8(state.destination) + "\"";
  line += " staging=\"" + Utf16ToUtf8(state.staging) + "\"";
  line += " processedBytes=" + std::to_string(state.processedBytes);
  line += " totalBytes=" + std::to_string(state.totalBytes);
  line += " committed=" + std::to_string(state.committed);
  line += " skipped=" + std::to_string(state.skipped.size());
  if (!state.rename.empty()) line += " rename={" + state.rename + "}";
  return line;
}

std::size_t FileTransferSession::EntryCount() const { return impl->entries.size(); }

std::uint64_t FileTransferSession::TotalBytes() const { return impl->totalBytes; }

const std::vector<std::uint32_t>& FileTransferSession::SkippedEntries() const {
  return impl->skipped;
}

Error AppendCommittedEntries(Error error, std::uint32_t committed) {
  error.message += "; committed entries=" + std::to_string(committed);
  return error;
}

}  // namespace Quillbay::Components::Files
