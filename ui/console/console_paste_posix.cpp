// Host build: each file is written whole under a passing name beside its final one, given the
// source's attributes, mode and last-write time, and renamed into place, so that a watcher of
// the folder (the Shell change monitor's inotify) sees only finished files under final names.
// The Shell itself has nothing to be told.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "ui/console/console_paste.h"

namespace Quillbay::UI {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDosAttributes = "user.DOSATTRIB";  // Where Wine keeps DOS attributes.

std::string Describe(const fs::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

// The source's DOS attributes onto `to`; a source without them gives none.
bool CopyDosAttributes(const fs::path& from, const fs::path& to, std::string& error) {
  char value[64];
  const ssize_t length = getxattr(from.c_str(), kDosAttributes, value, sizeof value);
  if (length < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return true;
    error = Describe(from, std::strerror(errno));
    return false;
  }
  if (setxattr(to.c_str(), kDosAttributes, value, static_cast<std::size_t>(length), 0) != 0) {
    error = Describe(to, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

bool CopyFileAsExplorer(const fs::path& from, const fs::path& to, std::string& error) {
  fs::path passing = to;
  passing.replace_filename("." + to.filename().string() + ".pasting");
  std::error_code failure;
  fs::copy_file(from, passing, fs::copy_options::overwrite_existing, failure);
  if (failure) {
    error = Describe(passing, failure.message());
    return false;
  }
  const fs::file_time_type written = fs::last_write_time(from, failure);
  if (!failure) fs::last_write_time(passing, written, failure);
  if (failure) {
    error = Describe(passing, failure.message());
  } else if (CopyDosAttributes(from, passing, error)) {
    fs::rename(passing, to, failure);
    if (!failure) return true;
    error = Describe(to, failure.message());
  }
  fs::remove(passing, failure);
  return false;
}

bool CopyFolderTime(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code failure;
  const fs::file_time_type written = fs::last_write_time(from, failure);
  if (!failure) fs::last_write_time(to, written, failure);
  if (failure) error = Describe(to, failure.message());
  return !failure;
}

void NotifyFolderMade(const fs::path&) {}

}  // namespace Quillbay::UI
