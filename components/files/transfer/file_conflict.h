#pragma once
// The question the receiver puts to its caller when an incoming item's name is taken at the
// destination, and the answer. The destination job passes the question on to the user (the
// file-transfer window) and hands the answer back from another thread as one 64-bit value.

#include <cstdint>
#include <functional>
#include <string>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

struct FileConflictRequest {
  std::string requestId;   // Set by whoever publishes the request; the receiver leaves it empty.
  std::string transferId;  // The transfer's id, 32 lowercase hexadecimal digits.
  std::wstring path;       // The destination path of the item that is already there.
  // The existing item is no folder and the incoming one is a file: only a file replaces a
  // file, so that neither a folder nor a link ever replaces or is replaced.
  bool replaceAllowed = false;
};

namespace ConflictChoice {
inline constexpr std::uint32_t kReplace = 0;
inline constexpr std::uint32_t kSkip = 1;
inline constexpr std::uint32_t kRename = 2;
inline constexpr std::uint32_t kCancel = 3;
}  // namespace ConflictChoice

struct FileConflictDecision {
  std::uint32_t choice =
      ConflictChoice::kReplace;  // A ConflictChoice; anything above 3 is refused.
  std::uint32_t applyToAll = 0;  // Only the low byte counts: non-zero keeps the choice for the
                                 // remaining clashes of the transfer.
};

using FileConflictCallback =
    std::function<Result<FileConflictDecision>(const FileConflictRequest& request)>;

}  // namespace Quillbay::Components::Files
