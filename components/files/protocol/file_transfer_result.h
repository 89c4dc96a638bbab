#pragma once
// How the file-transfer code reports failure: every operation that can fail returns a
// `Result<T>`, a value or an `Error` (a code of the table below, an English message, and the
// Windows error number when a system call failed).
// The codes travel in FERR and FRES packets, so both peers must read them the same way:
// never renumber them.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Quillbay::Components::Files {

namespace ErrorCode {
inline constexpr std::uint16_t kUnsupported = 1;   // Neither side handles it.
inline constexpr std::uint16_t kOfferExpired = 2;  // The source no longer holds the offer.
inline constexpr std::uint16_t kNotFound = 3;
inline constexpr std::uint16_t kAccessDenied = 4;  // No permission, or in use.
inline constexpr std::uint16_t kInvalidName = 5;   // Unsafe, reserved or colliding name.
inline constexpr std::uint16_t kAlreadyExists = 6;
inline constexpr std::uint16_t kInsufficientSpace = 7;
inline constexpr std::uint16_t kSourceChanged = 8;
inline constexpr std::uint16_t kSizeOrHashMismatch = 9;
inline constexpr std::uint16_t kTimedOut = 10;
inline constexpr std::uint16_t kProtocolViolation = 11;
inline constexpr std::uint16_t kCancelled = 12;
inline constexpr std::uint16_t kLimitExceeded = 13;
inline constexpr std::uint16_t kFailed = 14;  // Everything without a closer code.
// Never produced here, but a peer may send it: the highest code the decoders accept.
inline constexpr std::uint16_t kReserved = 15;
}  // namespace ErrorCode

struct Error {
  Error(std::uint16_t code, std::string message) : code(code), message(std::move(message)) {}
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
  // A moved-from error keeps its code but gives its message up entirely; std::string alone
  // does not promise to leave the source empty.
  Error(Error&& other) noexcept
      : code(other.code),
        message(std::exchange(other.message, {})),
        systemError(other.systemError) {}
  Error& operator=(Error&& other) noexcept {
    code = other.code;
    message = std::exchange(other.message, {});
    systemError = other.systemError;
    return *this;
  }

  std::uint16_t code;
  std::string message;  // UTF-8.
  // The Windows error number of the failed system call (the host build's errno translated to
  // it), for decisions that the code alone does not make; 0 when no system call failed.
  std::uint32_t systemError = 0;
};

// Holds exactly one of a value and an error when built by its constructors.
template <typename T>
class Result {
 public:
  Result(T moved) : value(std::move(moved)) {}
  Result(Error moved) : error(std::move(moved)) {}

  std::optional<T> value;
  std::optional<Error> error;
};

// Success is an empty `error`.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error moved) : error(std::move(moved)) {}

  std::optional<Error> error;
};

// The code for a Windows error number (GetLastError): permission and sharing errors give
// kAccessDenied, missing files and folders kNotFound, existing names kAlreadyExists, full
// disks kInsufficientSpace, and every other number (0 included) kFailed.
std::uint16_t MapWin32Error(std::uint32_t win32Error);

// "<label> error=<number>" with the code of MapWin32Error, carrying the number.
Error MakeWin32Error(const char* label, std::uint32_t win32Error);

// kCancelled "transfer cancelled" once the flag is set; success, without allocating, otherwise.
Result<void> CheckCancelled(const std::atomic<bool>& cancel);

}  // namespace Quillbay::Components::Files
