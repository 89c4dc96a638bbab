#pragma once
// Trees of real files for the sender tests of both builds, and the state SendFiles leaves
// behind, for the builds and tests that complete a source without a file channel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "components/files/hashing/hash_file.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/read_file.h"

namespace Quillbay::Components::Files::Testing {

// A path from UTF-8 text on both builds (the windows build would read a plain string in the
// ANSI code page).
inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Writes `content` at `relative` (UTF-8) below `root`, making the folders on the way.
inline void WriteFileAt(const std::filesystem::path& root, const std::string& relative,
                        const std::string& content) {
  const std::filesystem::path path = root / Utf8Path(relative);
  std::filesystem::create_directories(path.parent_path());
  WriteTestFile(path, content);
}

// Every item below `root`, as relative paths with "/", links not followed.
inline std::set<std::string> TreeBelow(const std::filesystem::path& root) {
  std::set<std::string> items;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    items.insert(item.path().lexically_relative(root).generic_string());
  }
  return items;
}

// Every item below `root` by its relative path: "/" for a folder, else the file's bytes.
inline std::map<std::string, std::string> TreeContents(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const std::string& item : TreeBelow(root)) {
    const std::filesystem::path path = root / Utf8Path(item);
    tree[item] = std::filesystem::is_directory(path) ? "/" : Quillbay::Testing::ReadWholeFile(path);
  }
  return tree;
}

// The number of the entry with `relativePath`; 0 when the manifest has none.
inline std::uint32_t EntryOf(FileTransferSession& session, const std::string& relativePath) {
  for (const FileTransferSession::Entry& entry : session.StateForTesting().entries) {
    if (entry.packet.text == relativePath) return entry.packet.entry;
  }
  ADD_FAILURE() << "no entry " << relativePath;
  return 0;
}

// What a completed SendFiles leaves: every file's digest, here read through the handle the
// scan holds, and the session marked sent. The windows build cannot run a channel on its own
// under Wine (no TLS server); the host build's tests also complete after a real SendFiles.
inline void MarkSent(FileTransferSession& session) {
  const std::atomic<bool> cancel{false};
  FileTransferSession::Impl& state = session.StateForTesting();
  for (FileTransferSession::Entry& entry : state.entries) {
    if (entry.packet.kind != EntryKind::kFile) continue;
    const Result<Sha256Digest> digest =
        HashFile(entry.handle, cancel, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(Succeeded(digest));
    entry.sha256 = *digest.value;
  }
  state.sent = 1;
}

// Ids for the packets a session answers with.
inline FileTransferPacket TransferIds() {
  FileTransferPacket packet;
  packet.type = FileTransferType::kAck;
  packet.offerId.fill(0x20);
  packet.transferId.fill(0x30);
  return packet;
}

// Whether a manifest entry's packet, given the transfer's ids as SendFiles gives them, is one
// the peer's decoder takes.
inline bool EncodesAsSent(FileTransferPacket packet) {
  const FileTransferPacket ids = TransferIds();
  packet.offerId = ids.offerId;
  packet.transferId = ids.transferId;
  return !FileTransferPacket::Encode(packet).empty();
}

}  // namespace Quillbay::Components::Files::Testing
