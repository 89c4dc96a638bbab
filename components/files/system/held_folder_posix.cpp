// Host build: openat, fstatat and renameat2 in the held descriptor; the origin of a file made
// or moved there is the held folder, shared by every file in it.
#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/held_folder.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorInvalidName = 123;

// The name as the host's calls take it: one component, valid text.
std::optional<std::string> NameText(const std::wstring& name) {
  const std::string text = WideToUtf8(name);
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

Result<UniqueHandle> HeldFolder::CreateNewFile(const std::wstring& name, const char* label) {
  std::optional<std::string> text = NameText(name);
  if (!text) return MakeWin32Error(label, kErrorInvalidName);
  if (!Shared()) return MakeErrnoError(label, errno);
  return CreateFileAt(Descriptor(folder), std::move(*text), shared, label);
}

Result<std::uint32_t> HeldFolder::QueryAttributes(const std::wstring& name, const char* label) {
  const std::optional<std::string> text = NameText(name);
  if (!text) return MakeWin32Error(label, kErrorInvalidName);
  return QueryAttributesAt(Descriptor(folder), text->c_str(), label);
}

std::uint32_t HeldFolder::RenameNoReplace(UniqueHandle& file, const std::wstring& name) {
  std::optional<std::string> text = NameText(name);
  if (!text) return kErrorInvalidName;
  if (!Shared()) return Win32ErrorFromErrno(errno);
  return RenameNoReplaceAt(file, Descriptor(folder), std::move(*text), shared);
}

bool HeldFolder::Shared() {
  if (shared) return true;
  UniqueHandle itself(openat(Descriptor(folder), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!itself.IsOpen()) return false;
  shared = ShareFolder(std::move(itself));
  return true;
}

}  // namespace Quillbay::Components::Files
