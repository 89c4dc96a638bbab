// Host build: fstat and fstatat for the facts, /proc/self/fd for the path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "components/files/handles/file_attributes.h"
#include "components/files/handles/host_files_posix.h"
#include "components/files/system/file_information.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffsetSeconds = 11644473600;

std::uint64_t ToFileTime(const timespec& time) {
  return static_cast<std::uint64_t>((time.tv_sec + kFileTimeEpochOffsetSeconds) * 10000000 +
                                    time.tv_nsec / 100);
}

std::uint32_t AttributesOf(const struct stat& facts) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(facts.st_mode)) attributes |= FileAttribute::kDirectory;
  if (S_ISLNK(facts.st_mode)) attributes |= FileAttribute::kReparsePoint;
  if ((facts.st_mode & S_IWUSR) == 0) attributes |= FileAttribute::kReadOnly;
  return attributes == 0 ? FileAttribute::kNormal : attributes;
}

}  // namespace

Result<std::uint32_t> QueryAttributesAt(int folder, const char* name, const char* label,
                                        struct stat* itself) {
  struct stat own {};
  struct stat& facts = itself != nullptr ? *itself : own;
  if (fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) return MakeErrnoError(label, errno);
  std::uint32_t attributes = AttributesOf(facts);
  // A POSIX link has no kind of its own; Windows marks a link made for a folder with the folder
  // bit, so the host build takes it from what the link leads to.
  struct stat target {};
  if (S_ISLNK(facts.st_mode) && fstatat(folder, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) {
    attributes |= FileAttribute::kDirectory;
  }
  return attributes;
}

Result<std::uint32_t> QueryPathAttributes(const std::wstring& path, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  const WalkedPath& place = *walked.value;
  return QueryAttributesAt(Descriptor(place.folder), place.name.empty() ? "." : place.name.c_str(),
                           label);
}

Result<FileInformation> QueryFileInformation(const UniqueHandle& handle) {
  struct stat facts {};
  if (fstat(Descriptor(handle), &facts) != 0) return MakeErrnoError("file information", errno);
  return InformationOf(facts);
}

FileInformation InformationOf(const struct stat& facts) {
  FileInformation information;
  information.attributes = AttributesOf(facts);
  information.lastWriteTime = ToFileTime(facts.st_mtim);
  information.size = S_ISREG(facts.st_mode) ? static_cast<std::uint64_t>(facts.st_size) : 0;
  information.volume = facts.st_dev;
  information.fileIndex = facts.st_ino;
  information.numberOfLinks = static_cast<std::uint32_t>(facts.st_nlink);
  return information;
}

std::string FinalPathText(const UniqueHandle& handle) {
  const std::string link = "/proc/self/fd/" + std::to_string(Descriptor(handle));
  std::string path(4096, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "<unavailable>";
  path.resize(static_cast<std::size_t>(length));
  // Log lines are UTF-8, as the windows build's strict conversion guarantees there.
  return IsValidUtf8(path) ? path : "<unavailable>";
}

}  // namespace Quillbay::Components::Files
