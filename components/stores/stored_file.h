#pragma once
// Whole-file reads and atomic replacement of the program's small stored files (connection
// settings, pairings, the host build's registry values).
//
// A replace writes a new temporary file beside the target ("<target>.<process id>.<tick
// count>.tmp", created exclusively), flushes it to the device and renames it over the target
// in one step, so a crash or a failed write leaves either the old file or the new one, never
// a mix, and two processes saving at once cannot interleave their bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Quillbay::Components {

struct StoredFileRead {
  enum class Status {
    kRead,
    kMissing,   // Nothing exists at the path.
    kTooLarge,  // Larger than the limit given; nothing was read.
    kFailed,    // The file system would not say or would not read.
  };
  Status status = Status::kFailed;
  std::string contents;  // The whole file when kRead.
};

StoredFileRead ReadStoredFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

// Creates the parent folder with its missing ancestors, then replaces the file. False when any
// step fails; the temporary file is removed then and the previous file stays as it was.
bool ReplaceStoredFile(const std::filesystem::path& path, std::string_view contents);

// Platform part of ReplaceStoredFile: "." + process id + "." + monotonic milliseconds + ".tmp".
std::string TemporaryFileSuffix();
// Platform part of ReplaceStoredFile: creates `temporary` (failing when it exists), writes,
// flushes, closes and renames it over `target`; removes it on failure.
bool WriteAndRename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view contents);

}  // namespace Quillbay::Components
