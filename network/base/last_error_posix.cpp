#include <cerrno>

#include "network/base/last_error.h"

namespace Quillbay::Network {

LastErrorKeeper::LastErrorKeeper() noexcept : saved(static_cast<std::uint32_t>(errno)) {}
LastErrorKeeper::~LastErrorKeeper() { errno = static_cast<int>(saved); }

std::uint32_t LastSystemError() noexcept { return static_cast<std::uint32_t>(errno); }
void SetLastSystemError(std::uint32_t code) noexcept { errno = static_cast<int>(code); }

}  // namespace Quillbay::Network
