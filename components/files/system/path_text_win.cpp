// Win32: paths are UTF-16 already.
#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path) { return path.native(); }

}  // namespace Quillbay::Components::Files
