#pragma once
// The usage counters' registry values: read as a REG_DWORD of 4 bytes or a REG_QWORD of 8,
// always written as REG_QWORD, and added to without wrapping.

#include <cstdint>
#include <optional>
#include <string>

#include "components/stores/user_registry.h"

namespace Quillbay::UI {

// The stored count, 0 when the value is missing; none (nothing may be written then) for any
// other read failure, another type, or a size that does not match the type.
std::optional<std::uint64_t> ReadRegistryCounter(const Components::UserRegistryKey& key,
                                                 const std::wstring& name);

// `count` + 1, staying at the largest value instead of wrapping.
std::uint64_t SaturatingIncrement(std::uint64_t count);

}  // namespace Quillbay::UI
