#pragma once
// The key under which two file names collide: the Unicode NFC form of the name in upper case.
// "École", "E\u0301cole" and "ÉCOLE" share one key. Keys are compared within one computer
// only: the windows build keeps them in UTF-16, the host build in UTF-32.

#include <string>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// The key of a UTF-8 name; fails with 5 "path normalization failed" for an empty name or one
// that is not valid UTF-8.
Result<std::wstring> NormalizedNameKey(const std::string& name);

}  // namespace Quillbay::Components::Files
