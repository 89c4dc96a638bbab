// Host build: the application-data folder is $XDG_DATA_HOME.
#include <stdlib.h>

#include "ui/console/console_data_folder.h"

namespace Quillbay::UI {

void UseConsoleDataFolder(const std::filesystem::path& folder) {
  setenv("XDG_DATA_HOME", std::filesystem::absolute(folder).c_str(), 1);
}

}  // namespace Quillbay::UI
