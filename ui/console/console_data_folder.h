#pragma once
// Points the program's per-user state at the console's data folder before anything reads it.

#include <filesystem>

namespace Quillbay::UI {

// Host build: the folder becomes the application-data folder, so the TLS identity, the
// registry stand-in (device id) and everything else of the program's folder live inside it.
// Windows: the identity and the device id stay in the user's certificate store and registry
// (under Wine, the prefix's); only the files the console names itself go into the folder.
void UseConsoleDataFolder(const std::filesystem::path& folder);

}  // namespace Quillbay::UI
