#pragma once
// A folder the engine holds open (a receive's staging folder, the destination and the folders a
// commit made or merged into), in which it makes, looks up and moves items by name. The
// windows build goes by the folder's path, which the held handle keeps from being moved or
// removed; the host build, where a held descriptor pins nothing, works relative to the
// descriptor itself: the item is the one in the folder held, found in one call with no walk
// of the path.

#include <cstdint>
#include <memory>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

class HeldFolder {
 public:
  // `folder` (a handle of it of any access) must stay open while this is used; `path` is where
  // it is.
  HeldFolder(const UniqueHandle& folder, std::wstring path)
      : folder(folder), path(std::move(path)) {}

  const std::wstring& Path() const { return path; }

  // CreateNewFile of `name` in the folder: open for reading, writing and deleting, shared with
  // readers only; a taken name fails with `label` and ERROR_FILE_EXISTS (code 6).
  Result<UniqueHandle> CreateNewFile(const std::wstring& name, const char* label);

  // QueryPathAttributes of `name` in the folder.
  Result<std::uint32_t> QueryAttributes(const std::wstring& name, const char* label);

  // RenameNoReplace of the object of `file` to `name` in the folder: 0, or the Windows error.
  std::uint32_t RenameNoReplace(UniqueHandle& file, const std::wstring& name);

 private:
  // Host build: finds `shared` once; false with errno set when it cannot.
  bool Shared();

  const UniqueHandle& folder;
  const std::wstring path;
  // Host build: the folder as the origins of the files in it share it, found once.
  std::shared_ptr<const UniqueHandle> shared;
};

}  // namespace Quillbay::Components::Files
