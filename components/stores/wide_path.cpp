#include "components/stores/wide_path.h"

#include <type_traits>

#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr bool kWideNativePaths = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

// A template, so that only the branch of this platform's string type is compiled.
template <typename Native>
std::wstring WideFromNative(const Native& native) {
  if constexpr (std::is_same_v<Native, std::wstring>) {
    return native;
  } else {
    return Utf8ToWide(native);
  }
}

}  // namespace

std::filesystem::path PathFromWide(const std::wstring& wide) {
  if constexpr (kWideNativePaths) {
    return std::filesystem::path(wide);
  } else {
    return std::filesystem::path(WideToUtf8(wide));
  }
}

std::wstring WideFromPath(const std::filesystem::path& path) {
  return WideFromNative(path.native());
}

}  // namespace Quillbay::Components
