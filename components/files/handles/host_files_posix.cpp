#include "components/files/handles/host_files_posix.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "components/files/handles/file_access.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kApplicationErrorBit = 0x20000000;

UniqueHandle OpenStart(bool absolute) {
  return UniqueHandle(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The folder `parts` leads to from the start, in one openat2 that refuses a symbolic link at
// any level (Linux 5.6 and later). Failures as WalkToLastComponent gives them; none when the
// system has no openat2, so that the caller walks instead.
std::optional<Result<UniqueHandle>> OpenFolderAtOnce(bool absolute,
                                                     const std::vector<std::string>& parts,
                                                     const char* label) {
  std::string folder = absolute ? "/" : "";
  for (const std::string& part : parts) folder += part + "/";
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long descriptor = syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
  if (descriptor >= 0) return Result<UniqueHandle>(UniqueHandle(descriptor));
  const int error = errno;
  switch (error) {
    case ENOSYS:
    case EPERM:  // A seccomp filter that does not know the call.
      return std::nullopt;
    case ELOOP:
      return Result<UniqueHandle>(
          Error(ErrorCode::kInvalidName, "unsupported file or reparse point"));
    case ENOENT:
    case ENOTDIR:
      return Result<UniqueHandle>(MakeWin32Error(label, kErrorPathNotFound));
    default:
      return Result<UniqueHandle>(MakeErrnoError(label, error));
  }
}

}  // namespace

std::uint32_t Win32ErrorFromErrno(int error) noexcept {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;  // ERROR_ACCESS_DENIED
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case EBUSY:
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case ENOSPC:
    case EDQUOT:
      return 112;  // ERROR_DISK_FULL
    case ENOTEMPTY:
      return 145;  // ERROR_DIR_NOT_EMPTY
    case EEXIST:
      return 183;  // ERROR_ALREADY_EXISTS
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default:
      return kApplicationErrorBit | static_cast<std::uint32_t>(error);
  }
}

Error MakeErrnoError(const char* label, int error) {
  return MakeWin32Error(label, Win32ErrorFromErrno(error));
}

SharedFolder ShareFolder(UniqueHandle folder) {
  using Key = std::pair<dev_t, ino_t>;
  struct Shared {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<const UniqueHandle>> folders;
  };
  // Never destroyed: an origin may close its folder while the program exits.
  static Shared* const shared = new Shared;
  struct stat facts {};
  if (fstat(Descriptor(folder), &facts) != 0)
    return std::make_shared<UniqueHandle>(std::move(folder));
  const Key key{facts.st_dev, facts.st_ino};
  std::lock_guard lock(shared->mutex);
  std::weak_ptr<const UniqueHandle>& slot = shared->folders[key];
  if (SharedFolder held = slot.lock()) return held;
  // While a descriptor holds the folder, its inode number cannot pass to another folder.
  SharedFolder created(new UniqueHandle(std::move(folder)), [key](const UniqueHandle* last) {
    {
      std::lock_guard lastLock(shared->mutex);
      const auto found = shared->folders.find(key);
      if (found != shared->folders.end() && found->second.expired()) {
        shared->folders.erase(found);
      }
    }
    delete last;
  });
  slot = created;
  return created;
}

bool NameStillLeadsTo(int descriptor, const HandleOrigin& origin, struct stat& facts) {
  struct stat named {};
  if (fstat(descriptor, &facts) != 0) return false;
  if (fstatat(Descriptor(*origin.folder), origin.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (facts.st_dev != named.st_dev || facts.st_ino != named.st_ino) {
    errno = ENOENT;
    return false;
  }
  return true;
}

Result<WalkedPath> WalkToLastComponent(const std::wstring& path, const char* label) {
  const std::string text = WideToUtf8(path);
  if (text.empty())
    return MakeWin32Error(label, path.empty() ? kErrorPathNotFound : kErrorInvalidName);
  const std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : normal.relative_path()) {
    if (!part.empty()) parts.push_back(part.native());
  }

  WalkedPath walked;
  if (!parts.empty()) {
    walked.name = std::move(parts.back());
    parts.pop_back();
  }
  if (!parts.empty()) {
    if (std::optional<Result<UniqueHandle>> folder =
            OpenFolderAtOnce(normal.is_absolute(), parts, label)) {
      if (folder->error) return std::move(*folder->error);
      walked.folder = std::move(*folder->value);
      return walked;
    }
  }
  // One folder at a time, each opened in the one before without following a link.
  walked.folder = OpenStart(normal.is_absolute());
  if (!walked.folder.IsOpen()) return MakeErrnoError(label, errno);
  for (const std::string& part : parts) {
    UniqueHandle next(
        openat(Descriptor(walked.folder), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.IsOpen()) {
      const int error = errno;
      return MakeWin32Error(label,
                            error == ENOENT ? kErrorPathNotFound : Win32ErrorFromErrno(error));
    }
    struct stat facts {};
    if (fstat(Descriptor(next), &facts) != 0) return MakeErrnoError(label, errno);
    if (S_ISLNK(facts.st_mode)) {
      return Error(ErrorCode::kInvalidName, "unsupported file or reparse point");
    }
    if (!S_ISDIR(facts.st_mode)) return MakeWin32Error(label, kErrorPathNotFound);
    walked.folder = std::move(next);
  }
  return walked;
}

Result<UniqueHandle> CreateFileAt(int folder, std::string name, SharedFolder origin,
                                  const char* label) {
  constexpr std::uint32_t kErrorFileExists = 80;
  const int descriptor =
      openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    const int error = errno;
    return error == EEXIST ? MakeWin32Error(label, kErrorFileExists) : MakeErrnoError(label, error);
  }
  return UniqueHandle(descriptor,
                      HandleOriginPtr(new HandleOrigin{std::move(origin), std::move(name), false}));
}

int OpenFlagsFor(std::uint32_t access) {
  if ((access & FileAccess::kWrite) != 0) return O_RDWR;
  if ((access & FileAccess::kRead) != 0) return O_RDONLY;
  return O_PATH;
}

Result<UniqueHandle> OpenWalked(WalkedPath walked, int flags, bool keepOrigin, const char* label,
                                const char* linkText) {
  if ((flags & O_PATH) == 0) flags |= O_NONBLOCK;
  const char* name = walked.name.empty() ? "." : walked.name.c_str();
  const int descriptor = openat(Descriptor(walked.folder), name, flags | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ELOOP && linkText != nullptr) return Error(ErrorCode::kInvalidName, linkText);
    return MakeErrnoError(label, error);
  }
  if (!keepOrigin || walked.name.empty()) return UniqueHandle(descriptor);
  return UniqueHandle(descriptor,
                      HandleOriginPtr(new HandleOrigin{ShareFolder(std::move(walked.folder)),
                                                       std::move(walked.name), false}));
}

}  // namespace Quillbay::Components::Files
