#pragma once
// The overall state of the peer network as the tray shows it, with the text reported beside
// it. Pure.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillbay::Components {

enum class ConnectionState : std::uint32_t {
  kStopped = 0,
  kDiscovering = 1,    // No session and no outgoing connect.
  kConnecting = 2,     // A session in its handshake or a connect pending, none active.
  kConnected = 3,      // At least one session active.
  kDisconnecting = 4,  // Known to the tray; the peer network never reports it.
  kFailed = 5,         // Start-up failed.
};

inline constexpr wchar_t kStoppedText[] = L"Stopped";
inline constexpr wchar_t kDiscoveringText[] = L"Discovering";
inline constexpr wchar_t kIdentityUnavailableText[] = L"Device identity unavailable";
inline constexpr wchar_t kServerUnavailableText[] = L"TCP server unavailable";

struct ConnectionStateReport {
  ConnectionState state = ConnectionState::kStopped;
  std::wstring text;
  bool operator==(const ConnectionStateReport&) const = default;
};

// The state of a running peer network: "Connected to N devices" (the plural for every N)
// while sessions are active, else one of the two "Discovering" states.
ConnectionStateReport DescribeConnectionState(std::size_t activeSessions, std::size_t sessions,
                                              bool connectPending);

}  // namespace Quillbay::Components
