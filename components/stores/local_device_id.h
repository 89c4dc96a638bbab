#pragma once
// This computer's identity towards its peers: the local device id, created once and kept for
// good in the user's registry, and the device name, the computer name read at each start.
// The id is the DNS-SD instance id and the id sent in Device Hello. Called on the thread that
// starts the network; nothing is logged here.

#include <optional>
#include <string>

#include "components/stores/user_registry.h"
#include "network/base/random_source.h"

namespace Quillbay::Components {

inline constexpr char kLocalDeviceIdPrefix[] = "quillbay-clipboard-";
// Only the 32 hexadecimal digits are stored, as REG_SZ.
inline constexpr wchar_t kDeviceIdentifierValue[] = L"DeviceIdentifier";
inline constexpr wchar_t kDefaultDeviceName[] = L"Windows PC";

// "quillbay-clipboard-" and 32 lowercase hexadecimal digits from the program's key; a stored
// value of any other form is replaced by a new random one. Empty when no id can be read and
// none can be drawn or stored.
std::string LoadOrCreateLocalDeviceId();
std::string LoadOrCreateLocalDeviceId(const UserRegistryKey& key, const RandomSource& random);

// True for exactly 32 characters, each 0-9 or a-f.
bool IsStoredDeviceIdentifier(const std::wstring& stored);

// The computer name, or "Windows PC" when it cannot be read.
std::wstring LocalDeviceName();
std::wstring DeviceNameOrDefault(const std::optional<std::wstring>& computerName);

}  // namespace Quillbay::Components
