#include "ui/app/startup_line.h"

#include "ui/app/version.h"

namespace Quillbay::UI {

std::wstring FormatStartupLine(const std::wstring& executablePath) {
  std::wstring line = L"application started version=";
  line += kVersionText;
  line += L" build=Release compiled=\"" __DATE__ " " __TIME__ "\" architecture=x64 executable=\"";
  line += executablePath.empty() ? L"<unavailable>" : executablePath;
  line += L'"';
  return line;
}

}  // namespace Quillbay::UI
