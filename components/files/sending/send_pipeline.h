#pragma once
// The stages of SendFiles beside its job thread. A reader thread reads the files' chunks ahead
// in manifest order and checks each file against the scan before its first and after its last
// read; a hasher thread hashes every chunk while the job thread seals and sends the very same
// chunk (one buffer, no copy), and finishes each file's digest. The job thread takes the
// pieces in order with Next. kSendPipelineChunks chunk buffers are made up front and recycled
// for every chunk, so memory stays the same however large the files are and no chunk takes
// fresh memory.
//
// Owned and driven by the one job thread; the reader and hasher are its own threads, started by
// the constructor and joined by the destructor (which also stops them early). The handles of
// `files` must stay open until then.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "components/files/handles/unique_handle.h"
#include "components/files/hashing/sha256.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Chunks in flight between the reader, the hasher and the sender: enough to keep all three
// busy, few enough that memory stays flat.
inline constexpr std::size_t kSendPipelineChunks = 4;

// One file as the scan saw it; `handle` is not owned.
struct SourceFile {
  const UniqueHandle* handle = nullptr;
  std::uint64_t size = 0;
  std::uint64_t lastWriteTime = 0;
};

class SendPipeline {
 public:
  // What the job thread gets next.
  struct Piece {
    std::size_t file = 0;  // Index into the files given.
    // A chunk: its place in the file and its bytes, valid until the piece is released (by
    // Next or the destructor). Empty for the end of a file.
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;
    Sha256Digest digest{};  // The end of a file: every byte of it, hashed in order.
    bool end = false;
  };

  // Test hooks: after each chunk is read (file index and offset; on the reader thread), and
  // for each chunk buffer as it is made (by the constructor).
  struct Hooks {
    std::function<void(std::size_t file, std::uint64_t offset)> afterChunkRead;
    std::function<void()> chunkBufferMade;
  };

  SendPipeline(std::vector<SourceFile> files, std::uint32_t chunkSize,
               const std::atomic<bool>& cancel, Hooks hooks = {});
  ~SendPipeline();
  SendPipeline(const SendPipeline&) = delete;
  SendPipeline& operator=(const SendPipeline&) = delete;

  // The next piece in manifest order, after releasing the last one. Errors: the source checks
  // (8 "source changed after manifest scan", 8 "source truncated"), read and hash failures,
  // and 12 "transfer cancelled".
  Result<Piece> Next();
  // The index of the file that Next's last failure belongs to.
  std::size_t FailedFile() const;

 private:
  struct Slot;
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace Quillbay::Components::Files
