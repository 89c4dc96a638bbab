#pragma once
// The lines the peer console writes on standard output, one an event. Names and texts from
// peers are written as UTF-8 with carriage return, line feed and NUL escaped as \r, \n and
// \0, so that one event always stays one line. Pure.
//
//   ready port=N id=ID
//   state N TEXT
//   devices changed
//   pairing device=NAME code=DDD DDD identityChanged=YES|NO
//   received kind=K bytes=N from=NAME
//   device ID name=NAME available=0|1 connected=0|1 session=N   (one per device, then "end")
//   error TEXT                                                  (a command that failed)
//   heartbeat sent|received PING|PONG session=N id=N at=MS      (with --heartbeat-trace)

#include <cstddef>
#include <cstdint>
#include <string>

#include "components/peers/connection_state.h"
#include "components/peers/peer_device.h"
#include "components/sessions/peer_network.h"

namespace Quillbay::UI {

std::string ReadyLine(std::uint16_t port, const std::string& deviceId);
std::string StateLine(Components::ConnectionState state, const std::wstring& text);
std::string DevicesChangedLine();
std::string PairingLine(const std::wstring& deviceName, const std::wstring& code,
                        bool identityChanged);
std::string ReceivedLine(std::uint8_t kind, std::size_t bytes, const std::wstring& from);
std::string DeviceLine(const Components::PeerDevice& device);
std::string DevicesEndLine();
std::string ErrorLine(const std::string& text);
// MS: the steady clock's milliseconds when the packet was sent or arrived.
std::string HeartbeatLine(const Components::HeartbeatEvent& event);

}  // namespace Quillbay::UI
