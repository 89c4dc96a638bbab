// Host build: fstatat, openat and fstat relative to the folder's descriptor, three calls for a
// file or folder where a walk of the whole path per step took about eighteen. There are no cloud
// placeholders here, so nothing is inspected before the open; what the inspection guards on
// Windows, that the object opened is the one whose attributes decided its kind, is checked by
// comparing the identity the fstatat saw with the opened descriptor's.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/sending/source_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorInvalidName = 123;
constexpr const char* kRefused = "unsupported file or reparse point";

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<SourceItem> SourceFolder::OpenItem(const std::filesystem::path& name, bool forCut,
                                          const std::atomic<bool>&,
                                          std::chrono::steady_clock::time_point) {
  constexpr const char* kAttributesLabel = "source attributes";
  const std::string& text = name.native();
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos) {
    return MakeWin32Error(kAttributesLabel, kErrorInvalidName);
  }
  const int at = static_cast<int>(folder);
  struct stat inspected {};
  Result<std::uint32_t> attributes =
      QueryAttributesAt(at, text.c_str(), kAttributesLabel, &inspected);
  if (attributes.error) return std::move(*attributes.error);
  SourceItem item;
  item.attributes = *attributes.value;
  if (afterAttributesForTesting) afterAttributesForTesting(path / name);

  const bool link = S_ISLNK(inspected.st_mode);
  const bool directory = S_ISDIR(inspected.st_mode);
  // Devices, pipes and sockets are refused before anything opens them (an open alone can
  // block or act on a device); the open below refuses them again should one take the name.
  if (!link && !directory && !S_ISREG(inspected.st_mode)) {
    return Error(ErrorCode::kInvalidName, kRefused);
  }
  const char* label = link ? "open symbolic link" : "open protected file";
  if (forCut && !Shared()) return MakeErrnoError(label, errno);
  // O_NOFOLLOW: a link that took the name since the fstatat fails here with ELOOP.
  const int flags = (link ? O_PATH : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC;
  const int descriptor = openat(at, text.c_str(), flags);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ELOOP && !link) return Error(ErrorCode::kInvalidName, kRefused);
    return MakeErrnoError(label, error);
  }
  item.handle =
      forCut ? UniqueHandle(descriptor, HandleOriginPtr(new HandleOrigin{shared, text, false}))
             : UniqueHandle(descriptor);
  struct stat facts {};
  if (fstat(descriptor, &facts) != 0) {
    return MakeErrnoError(link ? "symbolic link attributes" : "file information", errno);
  }
  item.information = InformationOf(facts);

  if (link) {
    Result<std::wstring> target = ReadLinkTarget(descriptor, facts);
    if (target.error) return std::move(*target.error);
    item.kind = EntryKind::kLink;
    item.linkTarget = std::move(*target.value);
    return item;
  }
  if (!(S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode)) || S_ISDIR(facts.st_mode) != directory) {
    return Error(ErrorCode::kInvalidName, kRefused);
  }
  if (!SameObject(facts, inspected)) {
    return Error(ErrorCode::kSourceChanged, "source replaced during cloud preparation");
  }
  item.kind = directory ? EntryKind::kDirectory : EntryKind::kFile;
  return item;
}

bool SourceFolder::Shared() {
  if (shared) return true;
  UniqueHandle itself(openat(static_cast<int>(folder), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!itself.IsOpen()) return false;
  shared = ShareFolder(std::move(itself));
  return true;
}

}  // namespace Quillbay::Components::Files
