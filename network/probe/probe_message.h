#pragma once
// The reachability probe message and its frames. A prober sends one "BDPQ" frame naming the
// DNS-SD instance it expects at an address, with a random nonce; the peer answers with one
// "BDPR" frame carrying the same nonce and its own instance id. Payload, big-endian:
//   magic "BDPB" | version 1 | id high 32 bits | id low 32 bits | text length | text (UTF-8)
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "network/framing/four_cc.h"

namespace Quillbay::Network {

inline constexpr std::uint32_t kProbeMagic = FourCC("BDPB");
inline constexpr std::uint32_t kProbeVersion = 1;
inline constexpr std::uint32_t kProbeRequestType = FourCC("BDPQ");
inline constexpr std::uint32_t kProbeResponseType = FourCC("BDPR");
// Older peers ping an established connection with a probe payload under this type and expect
// the frame back unchanged.
inline constexpr std::uint32_t kLegacyPingType = 3;

inline constexpr std::size_t kProbeFixedBytes = 20;
inline constexpr std::size_t kMaxProbeInstanceIdBytes = 256;
// Whole probe frames, 8 header bytes plus a payload of 21 to 276 bytes. Both are far below
// 16 MiB, so the first byte of a probe frame on the wire is 0x00, never a TLS record's 0x16.
inline constexpr std::uint32_t kMinProbeFrameLength = 8 + kProbeFixedBytes + 1;
inline constexpr std::uint32_t kMaxProbeFrameLength =
    8 + kProbeFixedBytes + kMaxProbeInstanceIdBytes;

struct ProbeMessage {
  std::uint64_t id = 0;
  std::string instanceId;
  bool operator==(const ProbeMessage&) const = default;
};

// The payload; empty when the instance id is empty or longer than 256 bytes.
std::vector<std::uint8_t> EncodeProbeMessage(std::uint64_t id, const std::string& instanceId);

// True and `message` filled when `data` is exactly one well-formed payload: magic, version 1,
// text length 1 to 256 matching the size, text valid UTF-8. `message` is untouched otherwise.
bool DecodeProbeMessage(const std::uint8_t* data, std::size_t size, ProbeMessage& message);
bool DecodeProbeMessage(const std::vector<std::uint8_t>& payload, ProbeMessage& message);

// A whole frame of `type` carrying the encoded message; empty when the message is.
std::vector<std::uint8_t> EncodeProbeFrame(std::uint32_t type, std::uint64_t id,
                                           const std::string& instanceId);

}  // namespace Quillbay::Network
