// Win32: COM's GUID maker and its text form.
#include <windows.h>
#include <objbase.h>

#include "ui/guid/guid_text.h"

namespace Quillbay::UI {

GuidTextResult NewGuidText(std::wstring& text) {
  text.clear();
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return GuidTextResult::kCreateFailed;
  wchar_t buffer[40] = {};
  const int written = StringFromGUID2(guid, buffer, 40);
  // The count includes the terminator.
  if (written != static_cast<int>(kGuidTextLength) + 1) return GuidTextResult::kFormatFailed;
  text.assign(buffer, kGuidTextLength);
  return GuidTextResult::kOk;
}

}  // namespace Quillbay::UI
