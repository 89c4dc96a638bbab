// Windows: nothing to redirect; the certificate store and the registry are the user's own.
#include "ui/console/console_data_folder.h"

namespace Quillbay::UI {

void UseConsoleDataFolder(const std::filesystem::path&) {}

}  // namespace Quillbay::UI
