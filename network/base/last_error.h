#pragma once
// Keeps the calling thread's last system error (GetLastError on Windows, errno elsewhere)
// across a block of code that may change it.

#include <cstdint>

namespace Quillbay::Network {

class LastErrorKeeper {
 public:
  LastErrorKeeper() noexcept;
  ~LastErrorKeeper();
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  std::uint32_t saved;
};

// The thread's last system error code, and a way to set it (tests and error paths).
std::uint32_t LastSystemError() noexcept;
void SetLastSystemError(std::uint32_t code) noexcept;

}  // namespace Quillbay::Network
