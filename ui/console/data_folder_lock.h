#pragma once
// Keeps a second program off the state a console runs on: two programs with one device id and
// one identity would each take the other's sessions for their own. On the host build that
// state is the data folder, locked through a file in it; on Windows the identity and the device
// id are the user's, as the tray's are, so the lock is the tray's single-instance guard and the
// tray and the consoles of one user exclude one another. The lock ends with the process,
// however it ends.

#include <filesystem>
#include <memory>
#include <string>

namespace Quillbay::UI {

class DataFolderLock {
 public:
  // Takes the lock for `folder` (created when missing).
  explicit DataFolderLock(const std::filesystem::path& folder);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  bool Held() const { return error.empty(); }
  // Why it is not held: another program holds it, or it could not be taken.
  const std::string& Error() const { return error; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle;  // While held.
  std::string error;
};

}  // namespace Quillbay::UI
