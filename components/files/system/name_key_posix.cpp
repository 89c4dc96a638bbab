// Host build: utf8proc for NFC and for the simple upper-case mapping of each code point, as
// CharUpperBuffW upper-cases each UTF-16 unit on Windows. The two can differ for a few
// characters (Windows leaves letters beyond the Basic Multilingual Plane as they are, and
// follows its own Unicode version); keys are only ever compared on one computer.
#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/name_key.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

Error NormalizationFailed() { return Error(ErrorCode::kInvalidName, "path normalization failed"); }

}  // namespace

Result<std::wstring> NormalizedNameKey(const std::string& name) {
  // The same bound as the windows build's conversion to UTF-16.
  if (name.empty() || name.size() > kMaxConvertedUnits || !IsValidUtf8(name)) {
    return NormalizationFailed();
  }
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
  if (length < 1) return NormalizationFailed();

  std::wstring key;
  key.reserve(static_cast<std::size_t>(length));
  for (utf8proc_ssize_t at = 0; at < length;) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(composed + at, length - at, &codePoint);
    if (used < 1) return NormalizationFailed();
    key += static_cast<wchar_t>(utf8proc_toupper(codePoint));
    at += used;
  }
  return key;
}

}  // namespace Quillbay::Components::Files
