#include "components/files/protocol/strict_utf_conversion.h"

#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {

std::wstring Utf8ToUtf16(const std::string& utf8) {
  if (utf8.size() > kMaxConvertedUnits) return {};
  return Utf8ToWide(utf8);
}

std::string Utf16ToUtf8(const std::wstring& wide) {
  // A UTF-16 text never has fewer units than wchar_t elements, so the cheap test comes first.
  if (wide.size() > kMaxConvertedUnits || Utf16Length(wide) > kMaxConvertedUnits) return {};
  return WideToUtf8(wide);
}

}  // namespace Quillbay::Components::Files
