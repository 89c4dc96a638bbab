#include "components/files/hashing/hash_file.h"

#include <vector>

#include "components/files/system/file_io.h"

namespace Quillbay::Components::Files {

Result<Sha256Digest> HashFile(const UniqueHandle& file, const std::atomic<bool>& cancel,
                              std::chrono::steady_clock::time_point deadline) {
  return HashFile(file, cancel, [deadline] { return deadline < std::chrono::steady_clock::now(); },
                  {});
}

Result<Sha256Digest> HashFile(const UniqueHandle& file, const std::atomic<bool>& cancel,
                              const std::function<bool()>& expired,
                              const std::function<void(std::size_t bytes)>& afterRead) {
  Result<void> rewound = SeekFile(file, 0);
  if (rewound.error) return std::move(*rewound.error);
  Result<Sha256> hash = Sha256::Open();
  if (hash.error) return std::move(*hash.error);
  std::vector<std::uint8_t> buffer(kHashReadBytes);
  for (;;) {
    if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
    if (expired()) return Error(ErrorCode::kTimedOut, "hash deadline");
    Result<std::size_t> read = ReadFileSome(file, buffer, "hash read");
    if (read.error) return std::move(*read.error);
    if (*read.value == 0) break;
    Result<void> added = hash.value->Update({buffer.data(), *read.value});
    if (added.error) return std::move(*added.error);
    if (afterRead) afterRead(*read.value);
  }
  return hash.value->Finish();
}

}  // namespace Quillbay::Components::Files
