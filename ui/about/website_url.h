#pragma once
// Whether the About window may show and open a website address: an http or https URL that
// names something after its scheme and could not be taken apart into a command line.

#include <string>

namespace Quillbay::UI {

// True for "https://" or "http://" followed by at least one character, with no space, tab, CR,
// LF or double quote anywhere, and no '/', '?' or '#' right after the scheme (a URL without a
// host).
bool IsWebsiteUrl(const std::wstring& url);

}  // namespace Quillbay::UI
