#pragma once
// What a handle may do with its object, as the primitives' `access` argument. The windows
// build passes them on as the Win32 rights named beside them; the host build opens a
// descriptor for reading, for reading and writing, or as a bare path descriptor, and keeps
// the object's folder and name for delete access.

#include <cstdint>

namespace Quillbay::Components::Files::FileAccess {

inline constexpr std::uint32_t kReadAttributes = 1;  // FILE_READ_ATTRIBUTES: facts, identity.
inline constexpr std::uint32_t kRead = 2;            // GENERIC_READ
inline constexpr std::uint32_t kWrite = 4;           // GENERIC_WRITE
inline constexpr std::uint32_t kDelete = 8;          // DELETE: delete-on-close and rename.

}  // namespace Quillbay::Components::Files::FileAccess
