// Win32: NormalizeString (Normaliz.dll) for NFC, then CharUpperBuffW, the upper-casing
// Windows itself compares file names with.
#include <windows.h>

#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/name_key.h"

namespace Quillbay::Components::Files {
namespace {

Error NormalizationFailed() { return Error(ErrorCode::kInvalidName, "path normalization failed"); }

}  // namespace

Result<std::wstring> NormalizedNameKey(const std::string& name) {
  const std::wstring wide = Utf8ToUtf16(name);
  // Utf8ToUtf16 caps its output far below INT_MAX.
  const int length = static_cast<int>(wide.size());
  const int estimate = NormalizeString(NormalizationC, wide.c_str(), length, nullptr, 0);
  if (estimate <= 0) return NormalizationFailed();
  std::wstring key(static_cast<std::size_t>(estimate), L'\0');
  const int normalized =
      NormalizeString(NormalizationC, wide.c_str(), length, key.data(), estimate);
  if (normalized < 1) return NormalizationFailed();
  key.resize(static_cast<std::size_t>(normalized));
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

}  // namespace Quillbay::Components::Files
