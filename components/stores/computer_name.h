#pragma once
// The platform's name for this computer: GetComputerNameW on Windows, the host name on the
// host build.

#include <optional>
#include <string>

namespace Quillbay::Components {

// None when it cannot be read.
std::optional<std::wstring> ReadComputerName();

}  // namespace Quillbay::Components
