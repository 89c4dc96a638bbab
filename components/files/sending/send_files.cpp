// FileTransferSession::SendFiles: the manifest, then each file's chunks and digest, then the
// totals, over the file channel.
#include "components/files/channel/file_transfer_channel.h"
#include "components/files/hashing/sha256.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/transfer/file_transfer_session_impl.h"

namespace Quillbay::Components::Files {
namespace {

// `packet` with the session, offer and transfer ids of `ids`.
FileTransferPacket WithIds(FileTransferPacket packet, const FileTransferPacket& ids) {
  packet.sessionId = ids.sessionId;
  packet.offerId = ids.offerId;
  packet.transferId = ids.transferId;
  return packet;
}

// The file must still be what the scan saw: the manifest already promised its size.
Result<void> CheckSourceUnchanged(const FileTransferSession::Entry& entry) {
  Result<FileInformation> information = QueryFileInformation(entry.handle);
  if (information.error) return std::move(*information.error);
  Result<std::uint64_t> size = QueryFileSize(entry.handle);
  if (size.error) return std::move(*size.error);
  if (*size.value != entry.packet.size || information.value->lastWriteTime != entry.lastWriteTime) {
    return Error(ErrorCode::kSourceChanged, "source changed after manifest scan");
  }
  return {};
}

// Fills all of `bytes` from the file position on; fewer at the end of the file.
Result<std::size_t> ReadChunk(const UniqueHandle& file, std::vector<std::uint8_t>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    Result<std::size_t> read =
        ReadFileSome(file, {bytes.data() + filled, bytes.size() - filled}, "source read");
    if (read.error) return std::move(*read.error);
    if (*read.value == 0) break;
    filled += *read.value;
  }
  return filled;
}

}  // namespace

Result<void> FileTransferSession::SendFiles(
    FileTransferChannel& channel, const FileTransferPacket& packet, std::uint32_t chunkSize,
    const std::atomic<bool>& cancel,
    const std::function<void(std::uint64_t, std::uint64_t)>& progress,
    const std::function<void()>& onDataSent) {
  Impl& state = *impl;
  Result<void> ready = CheckSenderState(chunkSize, state.entries.size());
  if (ready.error) return ready;

  state.stage = Stage::kSendManifest;
  for (const Entry& entry : state.entries) {
    state.entry = entry.packet.entry;
    state.relativePath = entry.packet.text;
    state.source = FinalPathText(entry.handle);
    Result<void> sent = channel.Send(WithIds(entry.packet, packet), cancel);
    if (sent.error) return sent;
  }

  // One chunk in memory at a time: read, hashed and sent before the next is read.
  FileTransferPacket chunk = WithIds({}, packet);
  chunk.type = FileTransferType::kData;
  for (Entry& entry : state.entries) {
    if (entry.packet.kind != EntryKind::kFile) continue;
    state.stage = Stage::kSendData;
    state.entry = entry.packet.entry;
    state.relativePath = entry.packet.text;
    state.source = FinalPathText(entry.handle);
    Result<void> checked = CheckSourceUnchanged(entry);
    if (checked.error) return checked;
    Result<void> rewound = SeekFile(entry.handle, 0);
    if (rewound.error) return rewound;
    Result<Sha256> hash = Sha256::Open();
    if (hash.error) return std::move(*hash.error);

    const std::uint64_t size = entry.packet.size;
    chunk.entry = entry.packet.entry;
    for (std::uint64_t offset = 0; offset < size;) {
      if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
      chunk.data.resize(NextChunkBytes(size, offset, chunkSize));
      Result<std::size_t> read = ReadChunk(entry.handle, chunk.data);
      if (read.error) return std::move(*read.error);
      if (*read.value < chunk.data.size()) {
        return Error(ErrorCode::kSourceChanged, "source truncated");
      }
      Result<void> hashed = hash.value->Update(chunk.data);
      if (hashed.error) return hashed;
      chunk.offset = offset;
      Result<void> sent = channel.Send(chunk, cancel);
      if (sent.error) return sent;
      state.processedBytes += chunk.data.size();
      if (progress) progress(state.processedBytes, state.totalBytes);
      offset += chunk.data.size();
    }

    checked = CheckSourceUnchanged(entry);
    if (checked.error) return checked;
    Result<Sha256Digest> digest = hash.value->Finish();
    if (digest.error) return std::move(*digest.error);
    entry.sha256 = *digest.value;
    FileTransferPacket end = WithIds({}, packet);
    end.type = FileTransferType::kEnd;
    end.entry = entry.packet.entry;
    end.size = size;
    end.token = entry.sha256;
    Result<void> sent = channel.Send(end, cancel);
    if (sent.error) return sent;
  }

  if (onDataSent) onDataSent();
  state.stage = Stage::kSendDone;
  FileTransferPacket done = WithIds({}, packet);
  done.type = FileTransferType::kDone;
  done.count = static_cast<std::uint32_t>(state.entries.size());
  done.size = state.totalBytes;
  Result<void> sent = channel.Send(done, cancel);
  if (sent.error) return sent;
  state.sent = 1;
  return {};
}

}  // namespace Quillbay::Components::Files
