#pragma once
// The first-launch event of an installation as the registry keeps it: "FirstLaunchStateV1", a
// REG_SZ of the 36-character event id, "|" and "0" (not yet accepted) or "1" (accepted), 78
// bytes with its terminator.

#include <string>

#include "components/stores/user_registry.h"

namespace Quillbay::UI {

inline constexpr wchar_t kFirstLaunchStateValue[] = L"FirstLaunchStateV1";

struct FirstLaunchState {
  std::string eventId;  // 36 lower-case characters of a version-4 UUID; ASCII.
  bool completed = false;
};

// The id is 8-4-4-4-12 hexadecimal digits (either case) with '4' at position 14 and one of
// 8, 9, a, b (either case) at position 19.
bool IsValidFirstLaunchId(const FirstLaunchState& state);

// The stored state; the empty state when the value is missing, too large or not of the stored
// form. Throws std::runtime_error ("state read failed winError=N") for other read failures.
FirstLaunchState LoadFirstLaunchState(const Components::UserRegistryKey& key);

// Writes and flushes the state; false, touching nothing, for an invalid id. Throws
// std::runtime_error ("state open failed", "state write failed" or "state flush failed",
// " winError=" and the number) when the registry refuses.
bool SaveFirstLaunchState(const Components::UserRegistryKey& key, const FirstLaunchState& state);

}  // namespace Quillbay::UI
