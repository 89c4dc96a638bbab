#pragma once
// Facts about an open file or folder, read through its handle: attributes, size, last-write
// time, link count and identity, and its full path for log lines.

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

struct FileInformation {
  std::uint32_t attributes = 0;     // FileAttribute bits.
  std::uint64_t lastWriteTime = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC.
  std::uint64_t size = 0;           // Bytes of a file; 0 for a folder.
  std::uint64_t volume = 0;         // Volume serial number; st_dev in the host build.
  std::uint64_t fileIndex = 0;      // File index on that volume; st_ino in the host build.
  std::uint32_t numberOfLinks = 0;  // Hard links to a file.
};

// The FileAttribute bits of the object at `path` itself, a link not followed (a link to a
// folder carries the folder bit, as Windows gives it). Fails with `label` and the Windows error.
Result<std::uint32_t> QueryPathAttributes(const std::wstring& path, const char* label);

// Fails with the Windows error "file information".
Result<FileInformation> QueryFileInformation(const UniqueHandle& handle);
Result<std::uint64_t> QueryFileSize(const UniqueHandle& handle);

// The text that names one file: FileIdentityKeyText of its volume and file index. Two handles
// denote the same file exactly when their keys are equal.
Result<std::string> FileIdentityKey(const UniqueHandle& handle);

// The volume, the high and the low 32 bits of the file index, in decimal without padding,
// joined by ":". On Windows the volume serial number has 32 bits, which gives the form
// "serial:indexHigh:indexLow"; the host's 64-bit st_dev is written whole.
std::string FileIdentityKeyText(std::uint64_t volume, std::uint64_t fileIndex);

// The handle's full path in UTF-8 for log lines, or "<unavailable>"; never fails.
std::string FinalPathText(const UniqueHandle& handle);

}  // namespace Quillbay::Components::Files
