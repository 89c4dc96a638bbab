// Host build: paths are bytes, which this program reads as UTF-8.
#include "components/files/system/path_text.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path) { return Utf8ToWide(path.native()); }

}  // namespace Quillbay::Components::Files
