#include "components/files/sending/send_pipeline.h"

#include <optional>
#include <thread>

#include "components/files/sending/source_limits.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "network/base/bounded_queue.h"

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
  // The stages still using the chunk: the hasher and the sender. The last one returns it.
  std::atomic<int> users{0};
};

struct SendPipeline::State {
  // What travels from the reader to the hasher and to the sender: a chunk, the end of a file,
  // or (to the sender only) the failure that stopped the reader.
  struct Item {
    std::size_t file = 0;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    Slot* slot = nullptr;
    bool end = false;
    std::optional<Error> error;
  };

  State(std::vector<SourceFile> files, std::uint32_t chunkSize, const std::atomic<bool>& cancel,
        Hooks hooks)
      : files(std::move(files)), chunkSize(chunkSize), cancel(cancel), hooks(std::move(hooks)) {}

  void Release(Slot* slot) {
    if (slot != nullptr && slot->users.fetch_sub(1) == 1) freeSlots.Push(slot);
  }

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
      if (!toHash.Push(end) || !toSend.Push(end)) return;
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
      std::optional<Slot*> slot = freeSlots.Pop();
      if (!slot) return Error(ErrorCode::kCancelled, "transfer cancelled");
      const std::size_t length = NextChunkBytes(file.size, offset, chunkSize);
      Result<std::size_t> read = ReadChunk(*file.handle, {(*slot)->bytes.data(), length});
      if (read.error) return std::move(*read.error);
      if (*read.value < length) return Error(ErrorCode::kSourceChanged, "source truncated");
      if (hooks.afterChunkRead) hooks.afterChunkRead(index, offset);
      (*slot)->users.store(2);
      const Item chunk{index, offset, length, *slot, false, std::nullopt};
      if (!toHash.Push(chunk) || !toSend.Push(chunk)) {
        return Error(ErrorCode::kCancelled, "transfer cancelled");
      }
      offset += length;
    }
    // What was read must still be what the scan saw, or the digest would vouch for a mix.
    return CheckSourceUnchanged(file);
  }

  // Hasher thread: one hash per file, finished at the file's end.
  void Hash() {
    std::optional<Sha256> hash;
    std::optional<Error> failure;
    while (std::optional<Item> item = toHash.Pop()) {
      if (!hash && !failure) {
        Result<Sha256> opened = Sha256::Open();
        if (opened.error) {
          failure = std::move(*opened.error);
        } else {
          hash.emplace(std::move(*opened.value));
        }
      }
      if (!item->end) {
        if (!failure) {
          Result<void> hashed = hash->Update({item->slot->bytes.data(), item->length});
          if (hashed.error) failure = std::move(*hashed.error);
        }
        Release(item->slot);
        continue;
      }
      Result<Sha256Digest> digest =
          failure ? Result<Sha256Digest>(std::move(*failure)) : hash->Finish();
      hash.reset();
      failure.reset();
      if (!digests.Push(std::move(digest))) return;
    }
  }

  const std::vector<SourceFile> files;
  const std::uint32_t chunkSize;
  const std::atomic<bool>& cancel;
  const Hooks hooks;
  std::vector<std::unique_ptr<Slot>> slots;
  BoundedQueue<Slot*> freeSlots{kSendPipelineChunks};
  // Room for every chunk buffer and a file end besides, so that the reader never waits for a
  // queue while it holds a buffer the others need.
  BoundedQueue<Item> toHash{kSendPipelineChunks + 1};
  BoundedQueue<Item> toSend{kSendPipelineChunks + 1};
  BoundedQueue<Result<Sha256Digest>> digests{2};
  // The job thread's own: the chunk it was last given, and the file of its last failure.
  Slot* held = nullptr;
  std::size_t failedFile = 0;
  std::thread reader;
  std::thread hasher;
};

SendPipeline::SendPipeline(std::vector<SourceFile> files, std::uint32_t chunkSize,
                           const std::atomic<bool>& cancel, Hooks hooks)
    : state(std::make_unique<State>(std::move(files), chunkSize, cancel, std::move(hooks))) {
  for (std::size_t i = 0; i < kSendPipelineChunks; ++i) {
    state->slots.push_back(std::make_unique<Slot>(chunkSize));
    state->freeSlots.Push(state->slots.back().get());
  }
  state->reader = std::thread([this] { state->Read(); });
  state->hasher = std::thread([this] { state->Hash(); });
}

SendPipeline::~SendPipeline() {
  state->freeSlots.Close();
  state->toHash.Close();
  state->toSend.Close();
  state->digests.Close();
  state->reader.join();
  state->hasher.join();
}

Result<SendPipeline::Piece> SendPipeline::Next() {
  state->Release(std::exchange(state->held, nullptr));
  std::optional<State::Item> item = state->toSend.Pop();
  if (!item) return Error(ErrorCode::kCancelled, "transfer cancelled");
  state->failedFile = item->file;
  if (item->error) return std::move(*item->error);
  Piece piece;
  piece.file = item->file;
  if (!item->end) {
    state->held = item->slot;
    piece.offset = item->offset;
    piece.bytes = {item->slot->bytes.data(), item->length};
    return piece;
  }
  std::optional<Result<Sha256Digest>> digest = state->digests.Pop();
  if (!digest) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (digest->error) return std::move(*digest->error);
  piece.end = true;
  piece.digest = *digest->value;
  return piece;
}

std::size_t SendPipeline::FailedFile() const { return state->failedFile; }

}  // namespace Quillbay::Components::Files
