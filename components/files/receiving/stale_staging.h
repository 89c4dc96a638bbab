#pragma once
// What receives that died (a killed process, a lost power) left in a destination, removed
// before the next receive stages there. A live receive marks its staging folder as held
// (staging_lock.h), so only folders of dead receives go. A live receive also notes each backup
// of a Replace while it is under way: a file in its staging folder named as the backup and
// holding the original's path from the destination. From that a later receive settles the
// backup: with something at the original's name again, the backup is the replaced file and
// goes; with nothing there, it is the user's file and goes back under its name. Nothing else
// is touched: a folder that holds anything a receive never puts there stays as it is.

#include <cstdint>
#include <string>

namespace Quillbay::Components::Files {

// ".Quillbay-" and 32 lowercase hexadecimal digits: a staging folder.
bool IsStagingFolderName(const std::wstring& name);
// ".Quillbay-backup-" and 32 lowercase hexadecimal digits: the backup of a Replace.
bool IsBackupName(const std::wstring& name);

struct StaleStagingCleanup {
  std::uint32_t foldersRemoved = 0;
  std::uint32_t foldersLeft = 0;  // Held by a live receive, or holding something unexpected.
  std::uint32_t backupsRemoved = 0;
  std::uint32_t originalsRestored = 0;
};

// Removes the staging folders of dead receives from the destination folder `root` (absolute),
// and settles their backups. Never fails: what cannot be removed stays.
StaleStagingCleanup RemoveStaleStaging(const std::wstring& root);

}  // namespace Quillbay::Components::Files
