#include "features/paste_marker/fixed_marker_users.h"

#include "components/files/protocol/name_upper_case.h"
#include "components/stores/wide_path.h"

namespace Quillbay::Components::Files {
namespace {

// Windows names one file by paths that differ in case or in "." and "..".
std::wstring KeyOf(const std::wstring& markerPath) {
  return UpperCaseName(WideFromPath(PathFromWide(markerPath).lexically_normal()));
}

}  // namespace

FixedMarkerUsers& FixedMarkerUsers::Process() {
  // Never destroyed: a manager may still leave while the program exits.
  static FixedMarkerUsers* const users = new FixedMarkerUsers;
  return *users;
}

bool FixedMarkerUsers::Join(const std::wstring& markerPath, bool folderCreated) {
  Entry& entry = entries[KeyOf(markerPath)];
  ++entry.users;
  entry.folderCreated = entry.folderCreated || folderCreated;
  return entry.users == 1;
}

bool FixedMarkerUsers::Leave(const std::wstring& markerPath, bool& folderCreated) {
  const auto found = entries.find(KeyOf(markerPath));
  if (found == entries.end()) return false;
  if (--found->second.users > 0) return false;
  folderCreated = found->second.folderCreated;
  entries.erase(found);
  return true;
}

}  // namespace Quillbay::Components::Files
