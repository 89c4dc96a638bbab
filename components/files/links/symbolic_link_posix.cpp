// Host build: the link is opened itself (O_PATH with O_NOFOLLOW, after a walk that follows no
// link) and read with readlinkat on that descriptor; symlinkat makes links. POSIX links have
// no kind, so the folder flag has nothing to set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/files/handles/file_access.h"
#include "components/files/handles/host_files_posix.h"
#include "components/files/links/reparse_data.h"
#include "components/files/links/symbolic_link.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {

Result<ReparseTarget> ReadSymbolicLink(const std::wstring& path, std::uint32_t access) {
  constexpr const char* kLabel = "open symbolic link";
  Result<WalkedPath> walked = WalkToLastComponent(path, kLabel);
  if (walked.error) return std::move(*walked.error);
  Result<UniqueHandle> link = OpenWalked(std::move(*walked.value), O_PATH,
                                         (access & FileAccess::kDelete) != 0, kLabel, nullptr);
  if (link.error) return std::move(*link.error);
  const int descriptor = Descriptor(*link.value);
  struct stat facts {};
  if (fstat(descriptor, &facts) != 0) return MakeErrnoError("symbolic link attributes", errno);
  Result<std::wstring> target = ReadLinkTarget(descriptor, facts);
  if (target.error) return std::move(*target.error);
  return ReparseTarget{std::move(*link.value), std::move(*target.value)};
}

Result<std::wstring> ReadLinkTarget(int descriptor, const struct stat& facts) {
  if (!S_ISLNK(facts.st_mode)) return Error(ErrorCode::kInvalidName, "unsupported reparse point");
  std::string target(kMaxReparseDataBytes, '\0');
  const ssize_t length = readlinkat(descriptor, "", target.data(), target.size());
  if (length < 0) return MakeErrnoError("read symbolic link", errno);
  if (static_cast<std::size_t>(length) >= target.size()) {
    return Error(ErrorCode::kInvalidName, "invalid symbolic link data");
  }
  target.resize(static_cast<std::size_t>(length));
  if (target.empty()) return Error(ErrorCode::kInvalidName, "empty symbolic link target");
  if (target.front() == '/') {
    return Error(ErrorCode::kInvalidName, "only relative symbolic links are supported");
  }
  std::wstring wide = Utf8ToWide(target);
  if (wide.empty()) return Error(ErrorCode::kInvalidName, "invalid symbolic link data");
  return wide;
}

std::wstring NativeLinkTarget(std::wstring target) { return target; }

Result<void> MakeSymbolicLink(const std::wstring& linkPath, const std::wstring& target, bool) {
  constexpr const char* kLabel = "create symbolic link";
  const std::string text = WideToUtf8(target);
  if (text.empty()) return MakeErrnoError(kLabel, EINVAL);
  Result<WalkedPath> walked = WalkToLastComponent(linkPath, kLabel);
  if (walked.error) return std::move(*walked.error);
  const WalkedPath& place = *walked.value;
  if (place.name.empty()) return MakeErrnoError(kLabel, EEXIST);
  if (symlinkat(text.c_str(), Descriptor(place.folder), place.name.c_str()) != 0) {
    return MakeErrnoError(kLabel, errno);
  }
  return {};
}

}  // namespace Quillbay::Components::Files
