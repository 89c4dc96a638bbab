// Host build: the Windows wording of the numbers that the host's web client reports itself;
// its libcurl failures carry libcurl's own text instead.
#include "ui/web/windows_error_text.h"

namespace Quillbay::UI {

std::wstring WindowsErrorText(std::uint32_t code) {
  switch (code) {
    case 87:
      return L"The parameter is incorrect.";
    case 995:
      return L"The I/O operation has been aborted because of either a thread exit or an "
             L"application request.";
    case 1460:
      return L"This operation returned because the timeout period expired.";
    default:
      return L"Windows error " + std::to_wstring(code);
  }
}

}  // namespace Quillbay::UI
