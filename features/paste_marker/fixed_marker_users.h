#pragma once
// Which paste-marker managers of this process use each fixed marker file. Every manager of a
// process writes the same file, so writes and deletions go through one lock, and only the last
// user deletes the file (and its folder, when some user created it). Without this, the first
// manager destroyed (the service drops the managers of ended sessions) would take the marker
// from every live session, whose next paste would then find nothing to paste.

#include <map>
#include <mutex>
#include <string>

namespace Quillbay::Components::Files {

class FixedMarkerUsers {
 public:
  // The table of this process.
  static FixedMarkerUsers& Process();

  FixedMarkerUsers() = default;
  FixedMarkerUsers(const FixedMarkerUsers&) = delete;
  FixedMarkerUsers& operator=(const FixedMarkerUsers&) = delete;

  // Held around every write and deletion of a marker file and every call below.
  std::mutex& Mutex() { return mutex; }

  // One more user of the marker at `markerPath`; `folderCreated` when it made the folder. True
  // for the first user, when none was left before: no paste of the process can be under way.
  bool Join(const std::wstring& markerPath, bool folderCreated);
  // One user fewer. True when none is left; `folderCreated` then says whether a user made the
  // folder.
  bool Leave(const std::wstring& markerPath, bool& folderCreated);

 private:
  struct Entry {
    int users = 0;
    bool folderCreated = false;
  };

  std::mutex mutex;
  std::map<std::wstring, Entry> entries;  // By the marker path's comparison key.
};

}  // namespace Quillbay::Components::Files
