#pragma once
// SHA-256 on a thread of its own for the chunks of a stream of files, so that a pipeline hashes
// a chunk while another stage writes or seals the very same bytes. The chunks of one file are
// hashed in the order given; EndFile closes the file, and its digest is taken, in file order,
// with TakeDigest. Each chunk is kept alive by the owner handed in with it until it is hashed.
//
// Add and EndFile come from one producer thread, TakeDigest from one consumer thread (they may
// be the same). The thread starts in the constructor and is joined by Stop or the destructor.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "components/files/hashing/sha256.h"
#include "components/files/protocol/file_transfer_result.h"
#include "network/base/bounded_queue.h"

namespace Quillbay::Components::Files {

class StreamHasher {
 public:
  // At most `depth` chunks wait to be hashed and `depth` digests to be taken.
  explicit StreamHasher(std::size_t depth);
  ~StreamHasher();
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  // Queues `bytes` of the current file, which `owner` keeps alive until they are hashed; waits
  // for room. False once stopped.
  bool Add(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  // Ends the current file; the next Add starts another. False once stopped.
  bool EndFile();
  // The digest of the oldest ended file not taken yet, or the hash failure met in it (14
  // "SHA-256 ..."); waits for it. None once stopped.
  std::optional<Result<Sha256Digest>> TakeDigest();

  // Drops what waits, wakes every waiter and joins the thread. Idempotent.
  void Stop();

 private:
  struct Item {
    std::shared_ptr<const void> owner;  // Empty for the end of a file.
    std::span<const std::uint8_t> bytes;
    bool end = false;
  };

  void Run();

  BoundedQueue<Item> input;
  BoundedQueue<Result<Sha256Digest>> digests;
  std::thread thread;
};

}  // namespace Quillbay::Components::Files
