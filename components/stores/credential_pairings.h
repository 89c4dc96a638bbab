#pragma once
// The Credential Manager back end of the paired-device store: one generic credential a device,
// target "Quillbay Clipboard Paired Device v1:" + the device id, user "Quillbay Clipboard",
// persisted on this computer. Its blob: u8 version 1, the 32-byte key, then 1 to 1024 bytes of
// the display name in UTF-8 without a terminator.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/stores/paired_device_store.h"

namespace Quillbay::Components {

inline constexpr wchar_t kPairedDeviceTargetPrefix[] = L"Quillbay Clipboard Paired Device v1:";
inline constexpr std::size_t kMaxPairingNameBytes = 1024;

// Empty when the name is empty or longer than kMaxPairingNameBytes.
std::vector<std::uint8_t> BuildPairingBlob(const DeviceKey& key, const std::string& nameUtf8);
// What a stored blob says about `key`: kTrusted or kIdentityChanged (also for a blob that is
// too short or of another version, so that the user is asked again).
PairingCheckResult CheckPairingBlob(const std::uint8_t* blob, std::size_t size,
                                    const DeviceKey& key);

// Credentials whose targets start with `targetPrefix`; null on a build without a credential
// store (the host build).
std::unique_ptr<PairingBackEnd> MakeCredentialPairings(std::wstring targetPrefix);

}  // namespace Quillbay::Components
