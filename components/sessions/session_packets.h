#pragma once
// The control packets of a peer session besides "CLIP" and the file-transfer types: their
// payloads, the rule by which a receiver accepts each, and the texts the session logs or
// closes with when one breaks its rule. Byte level only: the session protocol decides in
// which phase each is sent and accepted. All functions are pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/framing/four_cc.h"

namespace Quillbay::Components {

namespace SessionPacketType {
inline constexpr std::uint32_t kHello = Network::FourCC("DHLO");
inline constexpr std::uint32_t kPairing = Network::FourCC("PAIR");
inline constexpr std::uint32_t kRequestState = Network::FourCC("RQST");
inline constexpr std::uint32_t kState = Network::FourCC("STAT");
inline constexpr std::uint32_t kClipboard = Network::FourCC("CLIP");
inline constexpr std::uint32_t kSyncRequest = Network::FourCC("CSYN");
inline constexpr std::uint32_t kDisconnect = Network::FourCC("DISC");
inline constexpr std::uint32_t kPing = Network::FourCC("PING");
inline constexpr std::uint32_t kPong = Network::FourCC("PONG");
inline constexpr std::uint32_t kLegacySettings = Network::FourCC("SETT");  // Older peers only.
}  // namespace SessionPacketType

inline constexpr std::uint8_t kSessionPacketVersion = 1;
inline constexpr std::size_t kMaxHelloIdBytes = 256;
inline constexpr std::size_t kMaxHelloNameBytes = 1024;
inline constexpr std::uint8_t kMaxStateKind = 5;  // The last clipboard kind.

// Close reasons (the session's "disconnect begin" line) and log texts of refused packets.
namespace SessionText {
inline constexpr char kInvalidHello[] = "invalid Device Hello";
inline constexpr char kInvalidPairingResponse[] = "invalid pairing response";
inline constexpr char kInvalidRequestState[] = "invalid Request State";
inline constexpr char kInvalidState[] = "invalid State";
inline constexpr char kInvalidClipboard[] = "invalid Clipboard packet";
inline constexpr char kIgnoredInvalidDisconnect[] = "ignored invalid DISC";
inline constexpr char kLegacySettings[] = "legacy SETTING handshake unsupported";
}  // namespace SessionText

// "ignored invalid Clipboard Sync Request payloadBytes=" and the size.
std::string IgnoredSyncRequestText(std::size_t payloadBytes);
// "invalid FileTransfer packet=XXXX payloadBytes=N reason=\"...\"", with "receiver
// unavailable" when the decoder gave no reason.
std::string InvalidFileTransferText(std::uint32_t type, std::size_t payloadBytes,
                                    const std::string& reason);

// "DHLO": u8 version; u16 id length (1..256); u16 name length (1..1024); id; name (UTF-8).
struct DeviceHello {
  std::string id;
  std::wstring name;  // Never empty.
};
// Empty when the id or the name is outside its length range: no Hello can be sent then.
std::vector<std::uint8_t> BuildHello(const std::string& id, const std::string& nameUtf8);
// The peer's Hello, or none when it breaks a rule: the layout, a name that is not strict
// UTF-8, an id with a control byte, or an id equal to `localDeviceId` (a device talking to
// itself).
std::optional<DeviceHello> ParseHello(const std::vector<std::uint8_t>& payload,
                                      const std::string& localDeviceId);

// "PAIR": u8 version; u8 decision (1 accept, 0 reject).
std::vector<std::uint8_t> BuildPairingAnswer(bool accept);
// The decision, or none for any other payload.
std::optional<bool> ParsePairingAnswer(const std::vector<std::uint8_t>& payload);

// "RQST": empty.
bool IsValidRequestState(const std::vector<std::uint8_t>& payload);

// "STAT": u8 version; u32 sequence; u8 kind (0 when no item is known).
struct SessionState {
  std::uint32_t sequence = 0;
  std::uint8_t kind = 0;
  bool operator==(const SessionState&) const = default;
};
// Empty for a kind above 5.
std::vector<std::uint8_t> BuildState(std::uint32_t sequence, std::uint8_t kind);
std::optional<SessionState> ParseState(const std::vector<std::uint8_t>& payload);

// "CSYN": u8 version. Peers send it; this side only receives it.
bool IsValidSyncRequest(const std::vector<std::uint8_t>& payload);

// "DISC": u8 version; u8 1.
std::vector<std::uint8_t> BuildDisconnect();
bool IsValidDisconnect(const std::vector<std::uint8_t>& payload);

// "PING" and "PONG": the ping id, u32.
std::vector<std::uint8_t> BuildHeartbeat(std::uint32_t pingId);
// The id when the payload is exactly 4 bytes.
std::optional<std::uint32_t> ParseHeartbeatId(const std::vector<std::uint8_t>& payload);

}  // namespace Quillbay::Components
