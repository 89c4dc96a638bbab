// Windows: the tray's single-instance mutex, since the console runs on the user's own identity
// and device id (in the certificate store and the registry), whatever its data folder.
#include "ui/app/single_instance_guard.h"
#include "ui/console/data_folder_lock.h"

namespace Quillbay::UI {

struct DataFolderLock::Handle {
  SingleInstanceGuard guard{kTrayInstanceMutexName};
};

DataFolderLock::DataFolderLock(const std::filesystem::path&) {
  auto taken = std::make_unique<Handle>();
  switch (taken->guard.GetStatus()) {
    case SingleInstanceGuard::kFirstInstance:
      handle = std::move(taken);
      break;
    case SingleInstanceGuard::kAlreadyRunning:
      error = "another program uses this user's device identity (the tray or a console)";
      break;
    case SingleInstanceGuard::kFailed:
      error = "single-instance guard failed winError=" + std::to_string(taken->guard.WinError());
      break;
  }
}

DataFolderLock::~DataFolderLock() = default;

}  // namespace Quillbay::UI
