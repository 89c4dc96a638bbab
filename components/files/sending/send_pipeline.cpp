#include "components/files/sending/send_pipeline.h"

#include <optional>
#include <thread>

#include "components/files/hashing/stream_hasher.h"
#include "components/files/sending/source_limits.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "network/base/bounded_queue.h"
#include "network/base/recycling_pool.h"

namespace Quillbay::Components::Files {
namespace {

// The file must still be what the scan saw: the manifest already promised its size.
Result<void> CheckSourceUnchanged(const SourceFile& file) {
  Result<FileInformation> information = QueryFileInformation(*file.handle);
  if (information.error) return std::move(*information.error);
  Result<std::uint64_t> size = QueryFileSize(*file.handle);
  if (size.error) return std::move(*size.error);
  if (*size.value != file.size || information.value->lastWriteTime != file.lastWriteTime) {
    return Error(ErrorCode::kSourceChanged, "source changed after manifest scan");
  }
  return {};
}

// Fills all of `bytes` from the file position on; fewer at the end of the file.
Result<std::size_t> ReadChunk(const UniqueHandle& file, std::span<std::uint8_t> bytes) {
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

struct SendPipeline::Slot {
  explicit Slot(std::size_t bytes) : bytes(bytes) {}
  std::vector<std::uint8_t> bytes;
};

struct SendPipeline::State {
  // What travels from the reader to the sender: a chunk, the end of a file, or the failure
  // that stopped the reader.
  struct Item {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    // The chunk's buffer, shared with the hasher: it returns to the free buffers when the
    // last of the two lets go of it.
    std::shared_ptr<Slot> chunk;
    bool end = false;
    std::optional<Error> error;
  };

  State(std::vector<SourceFile> files, std::uint32_t chunkSize, const std::atomic<bool>& cancel,
        Hooks hooks)
      : files(std::move(files)),
        chunkSize(chunkSize),
        cancel(cancel),
        hooks(std::move(hooks)),
        chunks(kSendPipelineChunks, [this] {
          if (this->hooks.chunkBufferMade) this->hooks.chunkBufferMade();
          return std::make_unique<Slot>(this->chunkSize);
        }) {}

  // Reader thread.
  void Read() {
    for (std::size_t index = 0; index < files.size(); ++index) {
      Result<void> read = ReadFile(index);
      if (read.error) {
        Item failed;
        failed.file = index;
        failed.error = std::move(*read.error);
        toSend.Push(std::move(failed));
        return;
      }
      Item end;
      end.file = index;
      end.end = true;
      if (!hasher.EndFile() || !toSend.Push(std::move(end))) return;
    }
  }

  // Every chunk of one file and the checks around them; an error stops the reader.
  Result<void> ReadFile(std::size_t index) {
    const SourceFile& file = files[index];
    Result<void> checked = CheckSourceUnchanged(file);
    if (checked.error) return checked;
    Result<void> rewound = SeekFile(*file.handle, 0);
    if (rewound.error) return rewound;
    for (std::uint64_t offset = 0; offset < file.size;) {
      if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
      std::shared_ptr<Slot> chunk = chunks.Acquire();
      if (!chunk) return Error(ErrorCode::kCancelled, "transfer cancelled");
      const std::size_t length = NextChunkBytes(file.size, offset, chunkSize);
      Result<std::size_t> read = ReadChunk(*file.handle, {chunk->bytes.data(), length});
      if (read.error) return std::move(*read.error);
      if (*read.value < length) return Error(ErrorCode::kSourceChanged, "source truncated");
      if (hooks.afterChunkRead) hooks.afterChunkRead(index, offset);
      const std::span<const std::uint8_t> bytes{chunk->bytes.data(), length};
      if (!hasher.Add(chunk, bytes) ||
          !toSend.Push({index, offset, length, std::move(chunk), false, std::nullopt})) {
        return Error(ErrorCode::kCancelled, "transfer cancelled");
      }
      offset += length;
    }
    // What was read must still be what the scan saw, or the digest would vouch for a mix.
    return CheckSourceUnchanged(file);
  }

  const std::vector<SourceFile> files;
  const std::uint32_t chunkSize;
  const std::atomic<bool>& cancel;
  const Hooks hooks;
  // The chunk buffers; a chunk let go by the sender and the hasher returns here.
  RecyclingPool<Slot> chunks;
  // Room for every chunk buffer and a file end besides.
  BoundedQueue<Item> toSend{kSendPipelineChunks + 1};
  StreamHasher hasher{kSendPipelineChunks};
  // The job thread's own: the chunk it was last given, and the file of its last failure.
  std::shared_ptr<Slot> held;
  std::size_t failedFile = 0;
  std::thread reader;
};

SendPipeline::SendPipeline(std::vector<SourceFile> files, std::uint32_t chunkSize,
                           const std::atomic<bool>& cancel, Hooks hooks)
    : state(std::make_unique<State>(std::move(files), chunkSize, cancel, std::move(hooks))) {
  state->reader = std::thread([this] { state->Read(); });
}

SendPipeline::~SendPipeline() {
  state->toSend.Close();
  state->hasher.Stop();
  state->chunks.Close();
  state->reader.join();
}

Result<SendPipeline::Piece> SendPipeline::Next() {
  state->held.reset();
  std::optional<State::Item> item = state->toSend.Pop();
  if (!item) return Error(ErrorCode::kCancelled, "transfer cancelled");
  state->failedFile = item->file;
  if (item->error) return std::move(*item->error);
  Piece piece;
  piece.file = item->file;
  if (!item->end) {
    piece.offset = item->offset;
    piece.bytes = {item->chunk->bytes.data(), item->length};
    state->held = std::move(item->chunk);
    return piece;
  }
  std::optional<Result<Sha256Digest>> digest = state->hasher.TakeDigest();
  if (!digest) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (digest->error) return std::move(*digest->error);
  piece.end = true;
  piece.digest = *digest->value;
  return piece;
}

std::size_t SendPipeline::FailedFile() const { return state->failedFile; }

}  // namespace Quillbay::Components::Files
