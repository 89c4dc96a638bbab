#include "components/files/receiving/stale_staging.h"

#include <algorithm>
#include <array>
#include <vector>

#include "components/files/commit/commit_decisions.h"
#include "components/files/commit/commit_file.h"
#include "components/files/handles/file_access.h"
#include "components/files/handles/handle_list.h"
#include "components/files/links/symbolic_link.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/relative_path.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/receiving/staging_lock.h"
#include "components/files/system/directory_listing.h"
#include "components/files/system/file_information.h"
#include "components/files/system/file_io.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"
#include "components/files/system/safe_directory.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::wstring_view kStagingPrefix = L".Quillbay-";
constexpr std::wstring_view kBackupPrefix = L".Quillbay-backup-";
constexpr std::uint32_t kOpenAndDelete = FileAccess::kDelete | FileAccess::kReadAttributes;

bool IsPrefixAndHexId(const std::wstring& name, std::wstring_view prefix) {
  return name.size() == prefix.size() + 32 && name.starts_with(prefix) &&
         std::all_of(
             name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
             [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

// A staged file or link: its entry number, 1 to 100000, in decimal without padding.
bool IsStagedItemName(const std::wstring& name) {
  if (name.empty() || name.size() > 6 || name[0] == L'0') return false;
  std::uint32_t number = 0;
  for (const wchar_t c : name) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - L'0');
  }
  return number <= kMaxEntries;
}

// `relative` ("/" between components) below `root`, in the platform's form.
std::wstring BelowRoot(const std::wstring& root, const std::string& relative) {
  std::wstring path = Utf8ToUtf16(relative);
  std::replace(path.begin(), path.end(), L'/',
               static_cast<wchar_t>(std::filesystem::path::preferred_separator));
  return JoinPath(root, path);
}

// The note's text: the original's path from the destination; empty when it is none.
std::string ReadNote(const UniqueHandle& note) {
  std::array<std::uint8_t, kMaxRelativePathBytes + 1> buffer{};
  std::size_t size = 0;
  while (size < buffer.size()) {
    Result<std::size_t> read =
        ReadFileSome(note, std::span(buffer).subspan(size), "read backup note");
    if (read.error || *read.value == 0) break;
    size += *read.value;
  }
  std::string relative(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
  return IsValidRelativePath(relative) ? relative : std::string();
}

// The backup named `backupName` next to the original at `relative`: gone when the original's
// name holds something again, back under that name when it holds nothing.
void SettleBackup(const std::wstring& root, const std::string& relative,
                  const std::wstring& backupName, StaleStagingCleanup& result) {
  const RelativePathParts parts = SplitRelativePath(relative);
  const std::wstring folder = parts.parent.empty() ? root : BelowRoot(root, parts.parent);
  // Every folder on the way is held, and none of them is reached through a link. The path is
  // handed over as UTF-8, which std::filesystem reads alike in both builds.
  const std::string folderUtf8 = Utf16ToUtf8(folder);
  Result<HandleList> folders =
      OpenSafeDirectory(std::filesystem::path(std::u8string(folderUtf8.begin(), folderUtf8.end())));
  if (folders.error) return;
  Result<UniqueHandle> backup =
      OpenProtectedFile(JoinPath(folder, backupName), kOpenAndDelete, false);
  if (backup.error) return;
  const std::wstring original = JoinPath(folder, Utf8ToUtf16(parts.leaf));
  const Result<std::uint32_t> present = QueryPathAttributes(original, "backup original check");
  if (!present.error) {
    if (MarkDeleteOnClose(*backup.value)) ++result.backupsRemoved;
  } else if (present.error->code == ErrorCode::kNotFound &&
             !CommitFileWithoutOverwrite(*backup.value, original, "operation=stale_backup_restore",
                                         nullptr)
                  .error) {
    ++result.originalsRestored;
  }
}

// Opens a staged file or link of a dead receive for deleting.
Result<UniqueHandle> OpenStagedItem(const std::wstring& path) {
  Result<UniqueHandle> file = OpenProtectedFile(path, kOpenAndDelete, false);
  if (!file.error || file.error->code != ErrorCode::kInvalidName) return file;
  Result<ReparseTarget> link = ReadSymbolicLink(path, kOpenAndDelete);
  if (link.error) return std::move(*link.error);
  return std::move(link.value->link);
}

// Empties and removes one staging folder; false when it stays.
bool RemoveStaleFolder(const std::wstring& root, const std::wstring& path,
                       StaleStagingCleanup& result) {
  Result<UniqueHandle> folder = OpenProtectedFile(path, FileAccess::kRead | kOpenAndDelete, true);
  // Held by a live receive (Windows), or not a plain folder.
  if (folder.error || LockStagingFolder(*folder.value).error) return false;
  Result<std::vector<std::filesystem::path>> names = ListDirectory(*folder.value);
  if (names.error) return false;
  std::vector<UniqueHandle> items;
  std::vector<std::pair<std::wstring, std::string>> backups;  // Name, original's path.
  for (const std::filesystem::path& name : *names.value) {
    const std::wstring leaf = PathToWide(name);
    const std::wstring itemPath = JoinPath(path, leaf);
    if (IsStagedItemName(leaf)) {
      Result<UniqueHandle> item = OpenStagedItem(itemPath);
      if (item.error) return false;
      items.push_back(std::move(*item.value));
    } else if (IsBackupName(leaf)) {
      Result<UniqueHandle> note =
          OpenProtectedFile(itemPath, FileAccess::kRead | kOpenAndDelete, false);
      if (note.error) return false;
      backups.emplace_back(leaf, ReadNote(*note.value));
      items.push_back(std::move(*note.value));
    } else {
      return false;  // Not what a receive leaves: not ours to remove.
    }
  }
  for (const auto& [backupName, original] : backups) {
    if (!original.empty()) SettleBackup(root, original, backupName, result);
  }
  for (UniqueHandle& item : items) {
    if (!MarkDeleteOnClose(item)) return false;
  }
  items.clear();  // Closing deletes them: Windows removes only an empty folder.
  return MarkDeleteOnClose(*folder.value);
}

}  // namespace

bool IsStagingFolderName(const std::wstring& name) {
  return IsPrefixAndHexId(name, kStagingPrefix);
}

bool IsBackupName(const std::wstring& name) { return IsPrefixAndHexId(name, kBackupPrefix); }

StaleStagingCleanup RemoveStaleStaging(const std::wstring& root) {
  StaleStagingCleanup result;
  Result<UniqueHandle> destination =
      OpenProtectedFile(root, FileAccess::kRead | FileAccess::kReadAttributes, true);
  if (destination.error) return result;
  Result<std::vector<std::filesystem::path>> names = ListDirectory(*destination.value);
  if (names.error) return result;
  for (const std::filesystem::path& name : *names.value) {
    const std::wstring leaf = PathToWide(name);
    if (!IsStagingFolderName(leaf)) continue;
    if (RemoveStaleFolder(root, JoinPath(root, leaf), result)) {
      ++result.foldersRemoved;
    } else {
      ++result.foldersLeft;
    }
  }
  return result;
}

}  // namespace Quillbay::Components::Files
