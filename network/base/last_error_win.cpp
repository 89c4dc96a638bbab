// Win32: the thread's last error lives in GetLastError/SetLastError.
#include <windows.h>

#include "network/base/last_error.h"

namespace Quillbay::Network {

LastErrorKeeper::LastErrorKeeper() noexcept : saved(GetLastError()) {}
LastErrorKeeper::~LastErrorKeeper() { SetLastError(saved); }

std::uint32_t LastSystemError() noexcept { return GetLastError(); }
void SetLastSystemError(std::uint32_t code) noexcept { SetLastError(code); }

}  // namespace Quillbay::Network
