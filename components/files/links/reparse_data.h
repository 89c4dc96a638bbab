#pragma once
// Reading a symbolic link's reparse data as the file system returns it (the symbolic-link
// form of REPARSE_DATA_BUFFER, little-endian): tag (u32), data length (u16), reserved (u16),
// substitute name offset and length, print name offset and length (u16 each, in bytes from
// the path buffer), flags (u32), then the path buffer of UTF-16 units at byte 20. Pure, so
// that both builds test it; the bytes may come from anywhere.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

inline constexpr std::uint32_t kSymbolicLinkReparseTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
inline constexpr std::uint32_t kSymbolicLinkRelativeFlag = 0x1;       // SYMLINK_FLAG_RELATIVE
inline constexpr std::size_t kSymbolicLinkHeaderBytes = 20;
// The largest reparse data the file system returns (MAXIMUM_REPARSE_DATA_BUFFER_SIZE).
inline constexpr std::size_t kMaxReparseDataBytes = 16384;

// The substitute name of a relative symbolic link. Fails with 5 and "invalid symbolic link
// data" below 20 bytes; "only relative symbolic links are supported" for another tag, a link
// without the relative flag, or a name whose offset or length is odd or reaches past the
// data; "empty symbolic link target" for an empty name.
Result<std::u16string> ParseSymbolicLinkReparseData(std::span<const std::uint8_t> data);

}  // namespace Quillbay::Components::Files
