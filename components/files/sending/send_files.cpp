// FileTransferSession::SendFiles: the manifest, then each file's chunks and digest, then the
// totals, over the file channel.
#include "components/files/channel/file_transfer_channel.h"
#include "components/files/sending/send_pipeline.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/file_information.h"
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
    Result<void> sent = channel.SendBuffered(WithIds(entry.packet, packet), cancel);
    if (sent.error) return sent;
  }

  // The reader and the hasher run beside this thread, which seals and sends each chunk while
  // the hasher hashes the same one; a file's end comes with its digest.
  std::vector<SourceFile> files;
  std::vector<Entry*> fileEntries;
  for (Entry& entry : state.entries) {
    if (entry.packet.kind != EntryKind::kFile) continue;
    files.push_back({&entry.handle, entry.packet.size, entry.lastWriteTime});
    fileEntries.push_back(&entry);
  }
  SendPipeline pipeline(std::move(files), chunkSize, cancel,
                        {state.afterChunkReadForTesting, state.chunkBufferMadeForTesting});
  std::size_t current = fileEntries.size();
  const auto enter = [&](std::size_t file) {
    if (file == current || file >= fileEntries.size()) return;
    current = file;
    const Entry& entry = *fileEntries[file];
    state.stage = Stage::kSendData;
    state.entry = entry.packet.entry;
    state.relativePath = entry.packet.text;
    state.source = FinalPathText(entry.handle);
  };
  while (!fileEntries.empty()) {
    Result<SendPipeline::Piece> piece = pipeline.Next();
    if (piece.error) {
      // The Describe line names the file that failed, though its chunks never reached here.
      enter(pipeline.FailedFile());
      return std::move(*piece.error);
    }
    enter(piece.value->file);
    Entry& entry = *fileEntries[piece.value->file];
    if (!piece.value->end) {
      const std::span<const std::uint8_t> bytes = piece.value->bytes;
      // Small chunks wait to leave with their neighbours; a large one is sealed at once.
      Result<void> sent =
          bytes.size() < kFileChannelCoalesceBytes
              ? channel.SendDataBuffered(packet, entry.packet.entry, piece.value->offset, bytes,
                                         cancel)
              : channel.SendData(packet, entry.packet.entry, piece.value->offset, bytes, cancel);
      if (sent.error) return sent;
      state.processedBytes += bytes.size();
      if (progress) progress(state.processedBytes, state.totalBytes);
      continue;
    }
    entry.sha256 = piece.value->digest;
    FileTransferPacket end = WithIds({}, packet);
    end.type = FileTransferType::kEnd;
    end.entry = entry.packet.entry;
    end.size = entry.packet.size;
    end.token = entry.sha256;
    Result<void> sent = channel.SendBuffered(end, cancel);
    if (sent.error) return sent;
    if (piece.value->file + 1 == fileEntries.size()) break;
  }
  Result<void> flushed = channel.Flush(cancel);
  if (flushed.error) return flushed;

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
