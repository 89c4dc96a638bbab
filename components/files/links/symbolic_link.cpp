#include "components/files/links/symbolic_link.h"

#include "components/files/handles/file_access.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> CreateVerifiedSymbolicLink(const std::wstring& linkPath, std::wstring target,
                                                bool directory) {
  target = NativeLinkTarget(std::move(target));
  Result<void> made = MakeSymbolicLink(linkPath, target, directory);
  if (made.error) return std::move(*made.error);
  Result<ReparseTarget> created =
      ReadSymbolicLink(linkPath, FileAccess::kDelete | FileAccess::kReadAttributes);
  if (created.error) return std::move(*created.error);
  if (NativeLinkTarget(std::move(created.value->target)) != target) {
    // Nobody would own a link left behind, and it would keep its folder from being removed.
    MarkDeleteOnClose(created.value->link);
    return Error(ErrorCode::kInvalidName, "created symbolic link target mismatch");
  }
  return std::move(created.value->link);
}

}  // namespace Quillbay::Components::Files
