#include <cstdlib>

#include "network/base/app_data_folder.h"

namespace Quillbay {

std::optional<std::filesystem::path> LocalAppDataFolder() {
  // Only absolute values count, as the XDG base-directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace Quillbay
