#include "components/files/protocol/name_upper_case.h"

namespace Quillbay::Components::Files {
namespace {

wchar_t UpperCaseUnit(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  // Latin-1 lower-case letters; U+00F7 (division sign) sits among them and is no letter, and
  // U+00DF (sharp s) has no single upper-case letter, so CharUpperBuffW keeps both.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0xFF) return static_cast<wchar_t>(0x178);
  return c;
}

}  // namespace

std::wstring UpperCaseName(std::wstring name) {
  for (wchar_t& c : name) c = UpperCaseUnit(c);
  return name;
}

}  // namespace Quillbay::Components::Files
