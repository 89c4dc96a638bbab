#include "ui/about/website_url.h"

#include <string_view>

namespace Quillbay::UI {

bool IsWebsiteUrl(const std::wstring& url) {
  std::size_t prefix = 0;
  for (const std::wstring_view scheme :
       {std::wstring_view(L"https://"), std::wstring_view(L"http://")}) {
    if (url.starts_with(scheme)) {
      prefix = scheme.size();
      break;
    }
  }
  if (prefix == 0 || url.size() <= prefix) return false;
  // The URL goes to ShellExecuteW as one argument: a quote or white space could split it.
  if (url.find_first_of(L" \t\r\n\"") != std::wstring::npos) return false;
  const wchar_t first = url[prefix];
  return first != L'/' && first != L'?' && first != L'#';
}

}  // namespace Quillbay::UI
