#pragma once
// The Windows file attribute bits that the engine looks at, by value, so that portable code
// can test them. The host build sets kReadOnly, kDirectory and kReparsePoint (for a symbolic
// link) from the file's mode; it has no offline or recall attributes.

#include <cstdint>

namespace Quillbay::Components::Files::FileAttribute {

inline constexpr std::uint32_t kReadOnly = 0x1;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kNormal = 0x80;
inline constexpr std::uint32_t kReparsePoint = 0x400;
inline constexpr std::uint32_t kOffline = 0x1000;
inline constexpr std::uint32_t kRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kRecallOnDataAccess = 0x400000;
// Content that is not on the disk yet: reading it would wait for a download.
inline constexpr std::uint32_t kNeedsRecall = kOffline | kRecallOnOpen | kRecallOnDataAccess;

}  // namespace Quillbay::Components::Files::FileAttribute
