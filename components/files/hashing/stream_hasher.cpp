#include "components/files/hashing/stream_hasher.h"

namespace Quillbay::Components::Files {

StreamHasher::StreamHasher(std::size_t depth)
    : input(depth), digests(depth), thread([this] { Run(); }) {}

StreamHasher::~StreamHasher() { Stop(); }

bool StreamHasher::Add(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes) {
  return input.Push({std::move(owner), bytes, false});
}

bool StreamHasher::EndFile() { return input.Push({nullptr, {}, true}); }

std::optional<Result<Sha256Digest>> StreamHasher::TakeDigest() { return digests.Pop(); }

void StreamHasher::Stop() {
  input.Close();
  digests.Close();
  if (thread.joinable()) thread.join();
}

void StreamHasher::Run() {
  std::optional<Sha256> hash;
  std::optional<Error> failure;  // The first failure in the current file; the rest is skipped.
  while (std::optional<Item> item = input.Pop()) {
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
        Result<void> hashed = hash->Update(item->bytes);
        if (hashed.error) failure = std::move(*hashed.error);
      }
      continue;  // The owner goes with the item, which may free the chunk for its next use.
    }
    Result<Sha256Digest> digest =
        failure ? Result<Sha256Digest>(std::move(*failure)) : hash->Finish();
    hash.reset();
    failure.reset();
    if (!digests.Push(std::move(digest))) return;
  }
}

}  // namespace Quillbay::Components::Files
