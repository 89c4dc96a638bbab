#include "network/base/app_data_folder.h"

namespace Quillbay {

std::optional<std::filesystem::path> ProgramDataFolder() {
  auto base = LocalAppDataFolder();
  if (!base) return std::nullopt;
  return *base / "QuillbayClipboard";
}

}  // namespace Quillbay
