#pragma once
// What Explorer does when the user pastes a list of files into a folder: each listed file or
// folder is copied into it under its own name (folders with everything in them), keeping its
// attributes and last-write times, and the Shell is told what appeared: each file created,
// each folder made, and last the folder pasted into as updated (NotifyShellChange; on Windows
// SHChangeNotify, which is how a paste reaches the Shell change monitors of this process under
// Wine). The copy is CopyFileW's on Windows; on the host build each file is written under a
// passing name and renamed into place once whole, attributes (the hidden mark Wine keeps in
// "user.DOSATTRIB") and times set, so that a watcher sees only finished files.
//
// A name already taken in the folder is replaced (a file) or merged into (a folder). Links are
// copied as links. Any thread.

#include <filesystem>
#include <string>
#include <vector>

namespace Quillbay::UI {

// Copies every path of `sources` into `folder`, which must exist. False, with the first
// failure in `error`, once one cannot be copied (what was copied before it stays).
bool PasteFileList(const std::vector<std::filesystem::path>& sources,
                   const std::filesystem::path& folder, std::string& error);

// --- The platform's part (console_paste_posix.cpp, console_paste_win.cpp) ---

// Copies the file `from` to `to` (replacing a file there) with its attributes and last-write
// time. False with the reason.
bool CopyFileAsExplorer(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::string& error);
// Gives the folder `to` the last-write time of the folder `from`. False with the reason.
bool CopyFolderTime(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::string& error);
// Tells the Shell that the folder `path` was made (SHCNE_MKDIR, which no monitor of this
// program registers for; nothing on the host build).
void NotifyFolderMade(const std::filesystem::path& path);

}  // namespace Quillbay::UI
