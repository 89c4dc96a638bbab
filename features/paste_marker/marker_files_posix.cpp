// Host build: $TMPDIR for the temporary folder, openat after a walk that follows no link, and
// the hidden attribute in the extended attribute "user.DOSATTRIB", where Wine keeps the DOS
// attributes of a Linux file: a file that a Windows program under Wine made hidden reads as
// hidden here, and the other way round.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/files/handles/file_access.h"
#include "components/files/handles/host_files_posix.h"
#include "features/paste_marker/marker_files.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

constexpr const char* kDosAttributes = "user.DOSATTRIB";
constexpr std::uint32_t kHiddenAttribute = 0x2;  // FILE_ATTRIBUTE_HIDDEN
constexpr std::size_t kTemporaryPathCharacters = 32768;

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// The attribute bits as Wine writes them ("0x" and hexadecimal digits); 0 without them. Read
// through the descriptor's /proc entry, which also serves a descriptor opened with O_PATH.
std::uint32_t DosAttributes(int descriptor) {
  char text[32] = {};
  const ssize_t length =
      getxattr(DescriptorPath(descriptor).c_str(), kDosAttributes, text, sizeof text - 1);
  if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  char* end = nullptr;
  const unsigned long bits = std::strtoul(text + 2, &end, 16);
  return end == text + 2 ? 0 : static_cast<std::uint32_t>(bits);
}

bool SetDosAttributes(int descriptor, std::uint32_t bits) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
  return fsetxattr(descriptor, kDosAttributes, text, static_cast<std::size_t>(length), 0) == 0;
}

}  // namespace

std::optional<std::wstring> SystemTemporaryDirectory() {
  const char* variable = std::getenv("TMPDIR");
  std::string folder = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  if (folder.back() != '/') folder += '/';  // GetTempPathW ends the folder with a separator.
  const std::wstring wide = Utf8ToWide(folder);
  if (wide.empty() || Utf16Length(wide) >= kTemporaryPathCharacters) return std::nullopt;
  return wide;
}

Result<UniqueHandle> CreateHiddenFile(const std::wstring& path, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  const WalkedPath& place = *walked.value;
  if (place.name.empty()) return MakeErrnoError(label, EISDIR);
  UniqueHandle file(openat(Descriptor(place.folder), place.name.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.IsOpen()) return MakeErrnoError(label, errno);
  // A file system without user attributes cannot carry the mark: fail rather than leave a
  // marker whose copies would never be recognised.
  if (!SetDosAttributes(Descriptor(file), DosAttributes(Descriptor(file)) | kHiddenAttribute)) {
    return MakeErrnoError(label, errno);
  }
  return file;
}

Result<UniqueHandle> OpenSharedObject(const std::wstring& path, bool forDelete, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  return OpenWalked(std::move(*walked.value), OpenFlagsFor(FileAccess::kReadAttributes), forDelete,
                    label, nullptr);
}

bool HasHiddenAttribute(const UniqueHandle& handle, const FileInformation&) {
  return (DosAttributes(Descriptor(handle)) & kHiddenAttribute) != 0;
}

bool IsDiskObject(const UniqueHandle& handle) {
  struct stat facts {};
  return fstat(Descriptor(handle), &facts) == 0 &&
         (S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode));
}

}  // namespace Quillbay::Components::Files
