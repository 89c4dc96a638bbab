#include "components/files/handles/file_system_error.h"

namespace Quillbay::Components::Files {

Error MakeLastFileSystemError(const char* label) {
  return MakeWin32Error(label, LastFileSystemError());
}

}  // namespace Quillbay::Components::Files
