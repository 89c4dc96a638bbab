// Host build: lseek, read, write and fsync on the descriptor; files and folders are created in
// their folder's descriptor (openat with O_EXCL, mkdirat) after a walk that follows no link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/file_io.h"

namespace Quillbay::Components::Files {
Result<void> SeekFile(const UniqueHandle& file, std::uint64_t offset) {
  if (lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return MakeErrnoError("seek", errno);
  }
  return {};
}

Result<std::size_t> ReadFileSome(const UniqueHandle& file, std::span<std::uint8_t> buffer,
                                 const char* label) {
  for (;;) {
    const ssize_t read = ::read(Descriptor(file), buffer.data(), buffer.size());
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) return MakeErrnoError(label, errno);
  }
}

Result<void> WriteFileAll(const UniqueHandle& file, std::span<const std::uint8_t> bytes,
                          const char* label) {
  constexpr std::uint32_t kErrorHandleDiskFull = 39;
  while (!bytes.empty()) {
    const ssize_t written = ::write(Descriptor(file), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return MakeErrnoError(label, errno);
    }
    if (written == 0) return MakeWin32Error(label, kErrorHandleDiskFull);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> FlushFile(const UniqueHandle& file, const char* label) {
  if (fsync(Descriptor(file)) != 0) return MakeErrnoError(label, errno);
  return {};
}

bool SetHiddenAttribute(const std::wstring&) { return true; }

Result<UniqueHandle> CreateNewFile(const std::wstring& path, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  WalkedPath& place = *walked.value;
  if (place.name.empty()) return MakeErrnoError(label, EEXIST);
  // The folder as the origins share it: ShareFolder may close the walked descriptor.
  SharedFolder folder = ShareFolder(std::move(place.folder));
  const int descriptor = Descriptor(*folder);
  return CreateFileAt(descriptor, std::move(place.name), std::move(folder), label);
}

Result<void> CreateNewDirectory(const std::wstring& path, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  const WalkedPath& place = *walked.value;
  if (place.name.empty()) return MakeErrnoError(label, EEXIST);
  if (mkdirat(Descriptor(place.folder), place.name.c_str(), 0777) != 0) {
    return MakeErrnoError(label, errno);
  }
  return {};
}

}  // namespace Quillbay::Components::Files
