#pragma once
// The packets of one transfer written by hand, as a sender (or a peer that means harm) sends
// them on the file channel, for the receiver tests: each carries the ids of the transfer's
// FRDY unless a test changes them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "network/base/sha256.h"

namespace Quillbay::Components::Files::Testing {

inline Sha256Digest DigestOf(const std::string& content) {
  Sha256Digest digest{};
  ComputeSha256(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), digest);
  return digest;
}

// The sender's FRDY for `count` entries of `size` bytes in all.
inline FileTransferPacket ReadyFor(std::uint32_t count, std::uint64_t size) {
  FileTransferPacket ready;
  ready.type = FileTransferType::kReady;
  ready.sessionId.fill(0x10);
  ready.offerId.fill(0x20);
  ready.transferId.fill(0x30);
  ready.endpoint = 1;
  ready.token.fill(0x40);
  ready.count = count;
  ready.size = size;
  return ready;
}

class TransferScript {
 public:
  explicit TransferScript(const FileTransferPacket& ready) : ready(ready) {}

  FileTransferPacket Meta(std::uint32_t entry, const std::string& path, std::uint8_t kind,
                          std::uint64_t size = 0, const std::string& linkTarget = {},
                          std::uint8_t targetKind = 0) const {
    FileTransferPacket packet = Packet(FileTransferType::kMetadata);
    packet.entry = entry;
    packet.text = path;
    packet.kind = kind;
    packet.size = size;
    packet.mode = kind == EntryKind::kDirectory ? 0755 : 0644;
    packet.linkTarget = linkTarget;
    packet.targetKind = targetKind;
    return packet;
  }

  FileTransferPacket Data(std::uint32_t entry, std::uint64_t offset,
                          const std::string& bytes) const {
    FileTransferPacket packet = Packet(FileTransferType::kData);
    packet.entry = entry;
    packet.offset = offset;
    packet.data.assign(bytes.begin(), bytes.end());
    return packet;
  }

  FileTransferPacket End(std::uint32_t entry, std::uint64_t size,
                         const Sha256Digest& digest) const {
    FileTransferPacket packet = Packet(FileTransferType::kEnd);
    packet.entry = entry;
    packet.size = size;
    packet.token = digest;
    return packet;
  }

  FileTransferPacket Done(std::uint32_t count, std::uint64_t size) const {
    FileTransferPacket packet = Packet(FileTransferType::kDone);
    packet.count = count;
    packet.size = size;
    return packet;
  }

  // A whole, correct transfer of `items` (relative path and content; "/" for a folder) with
  // chunks of at most `chunk` bytes: the manifest, each file's data and end, and FDON.
  std::vector<FileTransferPacket> Transfer(
      const std::vector<std::pair<std::string, std::string>>& items, std::size_t chunk) const {
    std::vector<FileTransferPacket> packets;
    std::uint64_t total = 0;
    std::uint32_t entry = 0;
    for (const auto& [path, content] : items) {
      const bool folder = content == "/";
      packets.push_back(Meta(++entry, path, folder ? EntryKind::kDirectory : EntryKind::kFile,
                             folder ? 0 : content.size()));
      total += folder ? 0 : content.size();
    }
    entry = 0;
    for (const auto& [path, content] : items) {
      ++entry;
      if (content == "/") continue;
      for (std::size_t offset = 0; offset < content.size(); offset += chunk) {
        packets.push_back(Data(entry, offset, content.substr(offset, chunk)));
      }
      packets.push_back(End(entry, content.size(), DigestOf(content)));
    }
    packets.push_back(Done(entry, total));
    return packets;
  }

 private:
  FileTransferPacket Packet(std::uint32_t type) const {
    FileTransferPacket packet;
    packet.type = type;
    packet.sessionId = ready.sessionId;
    packet.offerId = ready.offerId;
    packet.transferId = ready.transferId;
    return packet;
  }

  FileTransferPacket ready;
};

}  // namespace Quillbay::Components::Files::Testing
