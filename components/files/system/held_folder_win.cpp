// Win32: the held handle keeps the folder where its path says, so the path names it.
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/file_rename.h"
#include "components/files/system/held_folder.h"
#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> HeldFolder::CreateNewFile(const std::wstring& name, const char* label) {
  return Files::CreateNewFile(JoinPath(path, name), label);
}

Result<std::uint32_t> HeldFolder::QueryAttributes(const std::wstring& name, const char* label) {
  return QueryPathAttributes(JoinPath(path, name), label);
}

std::uint32_t HeldFolder::RenameNoReplace(UniqueHandle& file, const std::wstring& name) {
  return Files::RenameNoReplace(file, JoinPath(path, name));
}

}  // namespace Quillbay::Components::Files
