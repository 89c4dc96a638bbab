#pragma once
// A device identity key: the SHA-256 of the public-key bits of a device's TLS certificate. It
// identifies a peer across sessions and file channels, is kept for paired devices, and feeds
// the verification code.

#include <array>
#include <cstdint>
#include <string>

namespace Quillbay::Components {

using DeviceKey = std::array<std::uint8_t, 32>;

// 64 lowercase hexadecimal digits, two a byte in byte order.
std::string KeyToHex(const DeviceKey& key);
// Exactly 64 hexadecimal digits of either case; false (`out` unspecified) otherwise.
bool HexToKey(const std::string& text, DeviceKey& out);
// The first 16 digits of KeyToHex: enough to tell keys apart in a log line.
std::string KeyFingerprint(const DeviceKey& key);

// The six-digit code both users compare before a first pairing, "ddd ddd", the same on both
// computers whichever key is local; empty when hashing fails.
std::wstring VerificationCode(const DeviceKey& keyA, const DeviceKey& keyB);

}  // namespace Quillbay::Components
