#pragma once
// The user's local application-data folder: SHGetFolderPathW(CSIDL_LOCAL_APPDATA) on
// Windows; $XDG_DATA_HOME, else ~/.local/share, on the host build.

#include <filesystem>
#include <optional>

namespace Quillbay {

// The folder itself (not the program's "QuillbayClipboard" folder inside it); none when the
// platform cannot name one.
std::optional<std::filesystem::path> LocalAppDataFolder();

// LocalAppDataFolder() / "QuillbayClipboard".
std::optional<std::filesystem::path> ProgramDataFolder();

}  // namespace Quillbay
