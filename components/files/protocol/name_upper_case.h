#pragma once
// Upper-cases a name the way Windows does for its file-name comparisons (CharUpperBuffW),
// one UTF-16 unit at a time with no change of length.
//
// The host build maps ASCII and Latin-1 letters as CharUpperBuffW does and leaves every other
// character unchanged. That is enough for the device-name test, which only compares with
// ASCII: no character outside ASCII upper-cases into ASCII under CharUpperBuffW (the dotless
// i and the long s stay as they are), and a general Unicode upper-casing would map them.

#include <string>

namespace Quillbay::Components::Files {

std::wstring UpperCaseName(std::wstring name);

}  // namespace Quillbay::Components::Files
