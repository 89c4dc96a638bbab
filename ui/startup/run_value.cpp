#include "ui/startup/run_value.h"

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 4 && path[1] == L':' && path[2] == L'\\';
}

bool IsUncPath(const std::wstring& path) {
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

}  // namespace

RunValueText MakeRunValueText(const std::wstring& executablePath) {
  if (executablePath.empty() ||
      executablePath.find_first_of(std::wstring(L"\"\r\n\0", 4)) != std::wstring::npos ||
      !(IsDrivePath(executablePath) || IsUncPath(executablePath))) {
    return {kErrorInvalidParameter, {}};
  }
  std::wstring text = L"\"" + executablePath + L"\"";
  if (Utf16Length(text) > kMaxRunValueUnits) return {kErrorFilenameExcedRange, {}};
  return {kErrorSuccess, std::move(text)};
}

FirstRunAction DecideFirstRun(std::uint32_t readError, std::uint32_t configured) {
  if (readError == kErrorSuccess) {
    return configured != 0 ? FirstRunAction::kKeep : FirstRunAction::kEnable;
  }
  return IsAbsentError(readError) ? FirstRunAction::kEnable : FirstRunAction::kFail;
}

}  // namespace Quillbay::UI
