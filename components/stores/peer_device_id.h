#pragma once
// The rule for a device id announced by a peer before anything keeps it: the session list,
// the device list, a credential target name or a pairings record. A byte below 0x20 has no
// place in an id (real ids are "quillbay-clipboard-" and hex digits), and an embedded NUL
// would cut a credential target name short so that one device's record answers for another.

#include <algorithm>
#include <string_view>

namespace Quillbay::Components {

// Non-empty and without control bytes (below 0x20).
inline bool IsAcceptablePeerDeviceId(std::string_view id) {
  return !id.empty() && std::none_of(id.begin(), id.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace Quillbay::Components
