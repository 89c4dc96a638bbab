// Host build: renameat2 with RENAME_NOREPLACE from the folder and name the descriptor was
// opened under, while that name still leads to the object, to a place reached by a walk that
// follows no link; the descriptor's origin then moves with it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/host_files_posix.h"
#include "components/files/system/file_rename.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorPathNotFound = 3;

}  // namespace

std::uint32_t RenameNoReplaceAt(UniqueHandle& file, int folder, std::string name,
                                SharedFolder shared) {
  HandleOrigin* origin = file.Origin();
  // Without delete access a Windows handle may not rename its object either.
  if (!file.IsOpen() || origin == nullptr) return Win32ErrorFromErrno(EACCES);
  struct stat facts {};
  if (!NameStillLeadsTo(Descriptor(file), *origin, facts)) return LastFileSystemError();
  if (renameat2(Descriptor(*origin->folder), origin->name.c_str(), folder, name.c_str(),
                RENAME_NOREPLACE) != 0) {
    return LastFileSystemError();
  }
  origin->folder = std::move(shared);
  origin->name = std::move(name);
  return 0;
}

std::uint32_t RenameNoReplace(UniqueHandle& file, const std::wstring& destination) {
  // Without delete access a Windows handle may not rename its object either.
  if (!file.IsOpen() || file.Origin() == nullptr) return Win32ErrorFromErrno(EACCES);
  // A staging name that no longer leads to the file fails before the destination is looked at.
  struct stat facts {};
  if (!NameStillLeadsTo(Descriptor(file), *file.Origin(), facts)) return LastFileSystemError();
  Result<WalkedPath> walked = WalkToLastComponent(destination, "rename");
  // No folder chain free of links leads there.
  if (walked.error) return kErrorPathNotFound;
  WalkedPath& place = *walked.value;
  if (place.name.empty()) return Win32ErrorFromErrno(EEXIST);
  // The folder as the origins share it: ShareFolder may close the walked descriptor.
  SharedFolder folder = ShareFolder(std::move(place.folder));
  const int descriptor = Descriptor(*folder);
  return RenameNoReplaceAt(file, descriptor, std::move(place.name), std::move(folder));
}

}  // namespace Quillbay::Components::Files
