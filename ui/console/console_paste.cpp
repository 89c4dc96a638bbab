#include "ui/console/console_paste.h"

#include <system_error>

#include "features/shell_change_monitor/shell_change_monitor.h"

namespace Quillbay::UI {
namespace {

namespace fs = std::filesystem;

std::string Describe(const fs::path& path, const std::error_code& failure) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end()) + ": " + failure.message();
}

bool CopyItem(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code failure;
  const fs::file_status status = fs::symlink_status(from, failure);
  if (failure) {
    error = Describe(from, failure);
    return false;
  }
  if (fs::is_symlink(status)) {
    fs::remove(to, failure);
    fs::copy_symlink(from, to, failure);
    if (failure) error = Describe(to, failure);
    return !failure;
  }
  if (!fs::is_directory(status)) {
    if (!CopyFileAsExplorer(from, to, error)) return false;
    Components::Files::NotifyShellChange(to, false);
    return true;
  }

  if (!fs::is_directory(fs::symlink_status(to, failure))) {
    fs::create_directory(to, from, failure);  // With the source folder's attributes.
    if (failure) {
      error = Describe(to, failure);
      return false;
    }
    NotifyFolderMade(to);
  }
  for (fs::directory_iterator entry(from, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    if (!CopyItem(entry->path(), to / entry->path().filename(), error)) return false;
  }
  if (failure) {
    error = Describe(from, failure);
    return false;
  }
  // Last, once nothing more is written into it.
  return CopyFolderTime(from, to, error);
}

}  // namespace

bool PasteFileList(const std::vector<fs::path>& sources, const fs::path& folder,
                   std::string& error) {
  std::error_code failure;
  if (!fs::is_directory(folder, failure)) {
    error = "no folder " + Describe(folder, std::make_error_code(std::errc::not_a_directory));
    return false;
  }
  bool copied = true;
  for (const fs::path& source : sources) {
    copied = CopyItem(source, folder / source.filename(), error);
    if (!copied) break;
  }
  Components::Files::NotifyShellChange(folder, true);
  return copied;
}

}  // namespace Quillbay::UI
