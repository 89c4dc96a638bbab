#include "components/stores/user_registry.h"

#include "network/base/app_data_folder.h"

namespace Quillbay::Components {

UserRegistryKey UserRegistryKey::ProgramKey() {
  return UserRegistryKey(kProgramRegistryPath,
                         ProgramDataFolder().value_or(std::filesystem::path()));
}

UserRegistryKey::UserRegistryKey(std::wstring path, std::filesystem::path hostFolder)
    : path(std::move(path)), hostFolder(std::move(hostFolder)) {}

}  // namespace Quillbay::Components
